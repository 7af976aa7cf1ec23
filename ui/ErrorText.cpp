/*
 * Turns the errors that content and audio code raise into sentences for the window: each of()
 * switches on the error's kind or cause and fills the placeholders from the error's path, step,
 * detail, byte counts, line number or system error number. Lines starting with //: give
 * translators the meaning of a placeholder. A kind no case names falls back to what() for
 * ContentError and AudioError, to the error's detail in feedFault, and to one general sentence for
 * HttpError.
 */
#include "ui/ErrorText.h"

#include "audio/AudioError.h"
#include "audio/AudioPlayer.h"
#include "audio/StereoVolume.h"
#include "content/ContentError.h"
#include "content/HttpError.h"

#include <cerrno>
#include <cstring>

namespace kb {

// Shared by the not-a-feed, unreadable-feed and unreadable-OPML kinds; detail holds the root
// element's name or the encoding's name where the sentence needs one.
QString ErrorText::feedFault(const ContentError& error) {
    using Fault = ContentError::FeedFault;
    const QString detail = QString::fromStdString(error.detail());
    switch (error.feedFault()) {
    case Fault::HtmlPage:
        return tr("这是一个网页");
    case Fault::EmptyDocument:
        return tr("内容是空的");
    case Fault::NotXml:
        return tr("内容不是 XML");
    case Fault::OtherDocument:
        //: %1 the XML document's root element
        return tr("这是另一种 XML 文档（<%1>）").arg(detail);
    case Fault::BrokenXml:
        return tr("XML 格式有误");
    case Fault::UnknownEncoding:
        return tr("不认识的字符编码 \"%1\"").arg(detail);
    case Fault::NestedTooDeep:
        return tr("元素嵌套太深");
    case Fault::EntitiesTooLarge:
        return tr("实体展开得太大，可能是恶意内容");
    case Fault::NoXmlReader:
        return tr("本机的 XML 读取库无法限制实体展开");
    case Fault::TooLarge:
        return tr("文件太大");
    }
    // Reached only for a fault value no case names.
    return detail;
}

namespace {

// An unnamed reason gives an empty string, so the bracket then ends right after the colon.
QString skipText(SkipReason reason) {
    switch (reason) {
    case SkipReason::UnreadableTime:
        return ErrorText::tr("时间读不懂");
    case SkipReason::TextWithoutTime:
        return ErrorText::tr("这段文字没有时间");
    case SkipReason::EndsBeforeItStarts:
        return ErrorText::tr("结束时间早于开始时间");
    case SkipReason::EndsWhereItStarts:
        return ErrorText::tr("结束时间和开始时间相同");
    case SkipReason::UnreadableOffset:
        return ErrorText::tr("时间偏移（offset）读不懂");
    case SkipReason::TooManyTimes:
        return ErrorText::tr("同一行的时间太多，没有全部保留");
    case SkipReason::TooFewFields:
        return ErrorText::tr("字段比 Format 行列出的少");
    }
    return {};
}

// Where the first part left out of a transcript stands and why, often the reason nothing is
// left; "" when nothing was left out.
QString firstSkipped(const ContentError& error) {
    if (error.lineNumber() == 0)
        return {};
    //: %1 a line number, %2 what is wrong with that line
    return ErrorText::tr("（第 %1 行：%2）").arg(error.lineNumber()).arg(skipText(error.skipReason()));
}

} // namespace

QString ErrorText::of(const ContentError& error) {
    using Kind = ContentError::Kind;
    const QString path = QString::fromStdString(error.path());
    const QString step = QString::fromStdString(error.step());
    // Looked up for every kind, though only the file kinds and CardClipUnreadable put it in their
    // text.
    const QString reason = QString::fromUtf8(std::strerror(error.systemError()));
    const QString detail = QString::fromStdString(error.detail());
    switch (error.kind()) {
    case Kind::CannotCreateFile:
        // The two-string arg() fills %1 and %2 in one pass, so a "%2" inside a path is not
        // replaced by the reason.
        return tr("Cannot create file \"%1\". %2").arg(path, reason);
    case Kind::CannotWriteFile:
        return tr("Cannot write file \"%1\". %2").arg(path, reason);
    case Kind::CannotOpenFile:
        return tr("Cannot open file \"%1\". %2").arg(path, reason);
    case Kind::StepIsSymbolicLink:
        return tr("Cannot create file \"%1\". \"%2\" is a symbolic link.").arg(path, step);
    case Kind::StepIsNotAFolder:
        return tr("Cannot create file \"%1\". \"%2\" is not a folder.").arg(path, step);
    case Kind::NotInsideFolder:
        return tr("Cannot create file \"%1\". It is not inside \"%2\".").arg(path, step);
    case Kind::ResumedElsewhere:
        // expectedBytes here is the offset the resumed answer should have started from, not a file
        // length.
        return tr("服务器续传的位置不对（应从第 %1 字节接着传），没有保存").arg(error.expectedBytes());
    case Kind::DownloadIncomplete:
        return tr("音频没有下载完整（收到 %1 字节，应为 %2 字节），已收到的部分会在重新下载时接着用")
            .arg(error.receivedBytes())
            .arg(error.expectedBytes());
    case Kind::NotInCourse:
        return tr("课程文件夹 \"%1\" 里没有 \"%2\"（链接和非普通文件不读）").arg(path, step);
    case Kind::CourseFileTooLarge:
        return tr("课程文件夹 \"%1\" 里的 \"%2\" 太大（超过 %3 MB）")
            .arg(path, step)
            .arg(error.expectedBytes() / (1024 * 1024));
    case Kind::FeedTooLarge:
        return tr("播客订阅太大（%1 MB，最多读 %2 MB），没有读取")
            .arg(error.receivedBytes() / (1024 * 1024))
            .arg(error.expectedBytes() / (1024 * 1024));
    case Kind::NotAFeed:
        return tr("这个地址给的不是播客订阅（RSS 或 Atom）：%1").arg(feedFault(error));
    case Kind::FeedUnreadable:
        // Both placeholders are filled by chained arg() calls, each taking the lowest one still
        // open, so the line number goes to %1 and the fault to %2.
        return tr("播客订阅第 %1 行无法读取：%2").arg(error.lineNumber()).arg(feedFault(error));
    case Kind::SubscriptionListUnreadable:
        return tr("OPML 订阅列表第 %1 行无法读取：%2").arg(error.lineNumber()).arg(feedFault(error));
    // New with sentence cards for Anki.
    case Kind::CardClipUnreadable:
        //: %1 the sentence, %2 the clip file, %3 the system's reason
        return tr("句子 \"%1\" 的音频片段 \"%2\" 读不到：%3").arg(detail, path, reason);
    case Kind::BadMediaName:
        return tr("音频片段的名字 \"%1\" 不能用作 Anki 的媒体文件名").arg(detail);
    case Kind::BadDeckName:
        return tr("牌组名 \"%1\" 不能用：每一级都要有名字，且不能含控制字符").arg(detail);
    case Kind::PackageFailed:
        //: %1 what SQLite or libzip said, in English
        return tr("Anki 卡片包没有做成：%1").arg(detail);
    case Kind::AnkiNotListening:
        //: %1 the address AnkiConnect should answer at
        return tr("连不上 Anki：%1 没有程序在等连接。请打开 Anki，并确认装了 AnkiConnect 插件").arg(detail);
    case Kind::AnkiUnreachable:
        return tr("和 Anki 的连接出了问题：%1").arg(detail);
    case Kind::NotAnkiConnect:
        return tr("回答的不是 AnkiConnect：%1").arg(detail);
    case Kind::AnkiRefused:
        //: %1 Anki's own error text, in English
        return tr("Anki 拒绝了：%1").arg(detail);
    case Kind::AnkiDuplicateNote:
        return tr("已经发送过：Anki 里已有这句 \"%1\"").arg(detail);
    case Kind::AnkiDeckMissing:
        return tr("Anki 里没有牌组 \"%1\"").arg(detail);
    case Kind::AnkiNoteTypeMissing:
        return tr("Anki 里没有笔记类型 \"%1\"：请在“设置 → Anki 卡片”里另选").arg(detail);
    case Kind::AnkiEmptyNote:
        return tr("Anki 不收第一个字段为空的笔记：这句没有文字");
    case Kind::AnkiEmptyCards:
        //: %1 the sentence
        return tr("Anki 不收 \"%1\"：按所选的笔记类型，它的卡片正面都是空的").arg(detail);
    case Kind::AnkiKeyRefused:
        return tr("AnkiConnect 要的 API 密钥没填或不对：请在“设置 → Anki 卡片”里填写");
    case Kind::AnkiCollectionClosed:
        return tr("Anki 还没有打开用户：请在 Anki 里选好用户再试");
    case Kind::AnkiActionUnsupported:
        //: %1 the name of an AnkiConnect action
        return tr("这个 AnkiConnect 版本太旧，不支持 %1：请更新插件").arg(detail);
    // New with the transcript readers' refusals.
    case Kind::TranscriptEmpty:
        return tr("字幕文件是空的");
    case Kind::NotWebVtt:
        return tr("第一行不是 WEBVTT，这不是 WebVTT 字幕");
    case Kind::TranscriptWithoutTimes:
        //: %1 where the first part left out stands and why, or nothing
        return tr("字幕里没有一句带着读得懂的时间%1").arg(firstSkipped(error));
    case Kind::TranscriptWithoutText:
        //: %1 where the first part left out stands and why, or nothing
        return tr("字幕里每一句都是空的或太短%1").arg(firstSkipped(error));
    }
    return QString::fromUtf8(error.what());
}

QString ErrorText::of(const AudioError& error) {
    using Kind = AudioError::Kind;
    const QString path = QString::fromStdString(error.path());
    const QString detail = QString::fromStdString(error.detail());
    switch (error.kind()) {
    case Kind::SpeechNotBuilt:
        return tr("这个版本的程序没有语音识别（编译时没有 PocketSphinx）");
    case Kind::SpeechModelMissing:
        return tr("缺少英语语音模型：没有文件夹 %1（请安装 pocketsphinx-en-us）").arg(path);
    case Kind::SpeechModelIncomplete:
        return tr("英语语音模型不完整：缺少 %1（请安装 pocketsphinx-en-us）").arg(path);
    case Kind::SpeechModelUnloadable:
        return tr("语音识别器无法载入 %1 里的英语模型").arg(path);
    case Kind::SpeechScratchFailed:
        return tr("语音识别器无法写入临时文件 %1").arg(path);
    case Kind::DictionaryUnreadable:
        return tr("发音词典 %1 无法读取").arg(path);
    case Kind::NoKnownWords:
        return tr("文本里没有一个词在英语发音词典里，无法与录音对齐");
    case Kind::ElementMissing:
        //: %1 the name of a GStreamer element
        return tr("缺少 GStreamer 组件 %1，请安装相应的 GStreamer 插件").arg(detail);
    case Kind::FileUnreadable:
        return tr("音频文件“%1”无法读取").arg(path);
    case Kind::UnsupportedFormat:
        return tr("“%1”不是能解码的音频格式").arg(path);
    case Kind::Damaged:
        return tr("音频文件“%1”已损坏，无法解码").arg(path);
    case Kind::NoAudioStream:
        return tr("“%1”里没有音频").arg(path);
    case Kind::PipelineFailed:
        // An error without a path gets the sentence that names no file.
        return path.isEmpty() ? tr("GStreamer 处理音频时出错") : tr("GStreamer 处理“%1”时出错").arg(path);
    case Kind::FileNotOpened:
        return tr("无法打开音频文件“%1”").arg(path);
    case Kind::NothingOpen:
        return tr("没有打开的音频文件");
    case Kind::EmptyClip:
        return tr("句子的音频片段是空的，无法编码");
    case Kind::LoudnessNotMeasured:
        return tr("无法测量音频片段的响度");
    case Kind::RateOutOfRange:
        return tr("播放速度 %1 超出范围（%2 到 %3）")
            .arg(error.value())
            .arg(AudioPlayer::minRate)
            .arg(AudioPlayer::maxRate);
    case Kind::LevelOutOfRange:
        return tr("声道音量 %1 超出范围（0 到 %2）").arg(error.value()).arg(StereoVolume::maxLevel);
    case Kind::RecordingTooLong:
        // detail holds the hour limit as text, so it is put in as given.
        return tr("音频超过 %1 小时，只按停顿标出句子").arg(QString::fromStdString(error.detail()));
    case Kind::TextFarLongerThanSpeech:
        return tr("文本远长于录音中的话，未对齐");
    }
    return QString::fromUtf8(error.what());
}

QString ErrorText::of(const HttpError& error) {
    using Cause = HttpError::Cause;
    // A status answer and a cancellation are worded before the cause is looked at, since their
    // sentence needs no cause.
    if (error.kind() == HttpError::Kind::Status)
        //: %1 the server's status line as it came, e.g. "HTTP/1.1 404 Not Found"
        return tr("服务器的回答是 %1").arg(QString::fromUtf8(error.what()));
    if (error.kind() == HttpError::Kind::Cancelled)
        return tr("请求已取消");
    const QString detail = QString::fromStdString(error.detail());
    switch (error.cause()) {
    case Cause::BadAddress:
        return tr("地址无效：%1").arg(detail);
    case Cause::HostNotFound:
        return tr("找不到服务器：主机名无法解析");
    case Cause::NotConnected:
        return tr("连不上服务器：%1").arg(connectionReason(error.systemError()));
    case Cause::ProxyNotConnected:
        //: %1 the proxy's address, %2 why
        return tr("连不上代理服务器 %1：%2").arg(detail, connectionReason(error.systemError()));
    case Cause::ProxyRefused:
        return tr("代理服务器拒绝转接（HTTP %1）").arg(detail);
    case Cause::ConnectTimedOut:
        return tr("连接服务器超时");
    case Cause::ReadTimedOut:
        return tr("服务器长时间没有传来数据，已放弃");
    case Cause::RequestTimedOut:
        return tr("请求超时：服务器没有在限定时间内传完");
    case Cause::TlsUntrusted:
        return tr("服务器的证书未通过验证，没有建立连接");
    case Cause::TlsFailed:
        return tr("无法和服务器建立安全连接（TLS）");
    case Cause::NoTls:
        return tr("无法建立安全连接：没有可用的 TLS 设置");
    case Cause::TooManyRedirects:
        // The number is written into the sentence; it is not read from the error.
        return tr("服务器转向的次数太多（超过 5 次）");
    case Cause::InsecureRedirect:
        return tr("服务器转向了不安全的地址，已拒绝");
    case Cause::BadRedirect:
        return tr("服务器转向的地址无效");
    case Cause::BadAnswer:
        return tr("服务器的回答不是有效的 HTTP");
    case Cause::TooLarge:
        //: %1 the limit, e.g. "16 MiB"
        return tr("服务器的回答太大（超过 %1），没有读取").arg(detail);
    case Cause::Closed:
        return tr("服务器在回答完之前断开了连接");
    case Cause::ClientFault:
        return tr("程序的网络部分出了内部错误");
    case Cause::Other:
        // Other leaves the switch on purpose and gets the general sentence below.
        break;
    }
    return tr("和服务器的连接出了问题");
}

QString ErrorText::connectionReason(int systemError) {
    switch (systemError) {
    case ECONNREFUSED:
        return tr("那里没有程序在等连接（连接被拒绝）");
    case ETIMEDOUT:
        return tr("连接超时");
    case ENETUNREACH:
        return tr("网络不通");
    case EHOSTUNREACH:
        return tr("找不到通往服务器的路由");
    case ECONNRESET:
        return tr("连接被重置");
    // Zero means no system error number came with the failure, so the sentence names none.
    case 0:
        return tr("连接没有建立");
    default:
        //: %1 the system's error number
        return tr("连接没有建立（系统错误 %1）").arg(systemError);
    }
}

} // namespace kb
