#pragma once

namespace kb {

// The role of the Play button. Kept as plain integers: the value 3 is unused and
// any value outside this set makes the button do nothing.
using PlayState = int;

inline constexpr PlayState psIdle = 0;         // "播放" / "开始": a file is ready or the player stopped
inline constexpr PlayState psPlaying = 1;      // "暂停"
inline constexpr PlayState psPaused = 2;       // "继续"
inline constexpr PlayState psNeedDownload = 4; // "开始下载" / "重新下载"
inline constexpr PlayState psDownloading = 5;  // "取消下载"
inline constexpr PlayState psRepositioned = 6; // timeline moved while not playing; text unchanged

} // namespace kb
