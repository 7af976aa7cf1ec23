#pragma once

namespace kb {

// What the Play button does next, and what it reads.
enum class PlayState {
    Idle,         // "播放" / "开始": a file is ready or the player stopped
    Playing,      // "暂停"
    Paused,       // "继续"
    NeedDownload, // "开始下载" / "重新下载"
    Downloading,  // "取消下载"
    Repositioned, // the timeline was moved while not playing; the text stays as it was
};

} // namespace kb
