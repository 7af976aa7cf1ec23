#include "ui/ErrorText.h"

#include "content/ContentError.h"

#include <cstring>

namespace kb {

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
    return detail;
}

namespace {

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
    const QString reason = QString::fromUtf8(std::strerror(error.systemError()));
    const QString detail = QString::fromStdString(error.detail());
    switch (error.kind()) {
    case Kind::CannotCreateFile:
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

} // namespace kb
