<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>ErrorText</name>
    <message>
        <location filename="../ui/ErrorText.cpp" line="19"/>
        <source>这是一个网页</source>
        <translation>it is a web page</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="21"/>
        <source>内容是空的</source>
        <translation>it is empty</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="23"/>
        <source>内容不是 XML</source>
        <translation>it is not XML</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="26"/>
        <source>这是另一种 XML 文档（&lt;%1&gt;）</source>
        <extracomment>%1 the XML document&apos;s root element</extracomment>
        <translation>it is another kind of XML document (&lt;%1&gt;)</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="28"/>
        <source>XML 格式有误</source>
        <translation>its XML is malformed</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="30"/>
        <source>不认识的字符编码 &quot;%1&quot;</source>
        <translation>unknown character encoding &quot;%1&quot;</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="32"/>
        <source>元素嵌套太深</source>
        <translation>elements are nested too deep</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="34"/>
        <source>实体展开得太大，可能是恶意内容</source>
        <translation>entities expand far too much; the file may be hostile</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="36"/>
        <source>本机的 XML 读取库无法限制实体展开</source>
        <translation>the XML library on this machine cannot bound entity expansion</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="38"/>
        <source>文件太大</source>
        <translation>the file is too large</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="48"/>
        <source>时间读不懂</source>
        <translation>a time that cannot be read</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="50"/>
        <source>这段文字没有时间</source>
        <translation>text without a time</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="52"/>
        <source>结束时间早于开始时间</source>
        <translation>it ends before it starts</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="54"/>
        <source>结束时间和开始时间相同</source>
        <translation>it ends where it starts</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="56"/>
        <source>时间偏移（offset）读不懂</source>
        <translation>an offset that cannot be read</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="58"/>
        <source>同一行的时间太多，没有全部保留</source>
        <translation>too many times on one line; not all were kept</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="60"/>
        <source>字段比 Format 行列出的少</source>
        <translation>fewer fields than the Format line lists</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="71"/>
        <source>（第 %1 行：%2）</source>
        <extracomment>%1 a line number, %2 what is wrong with that line</extracomment>
        <translation> (line %1: %2)</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="84"/>
        <source>Cannot create file &quot;%1&quot;. %2</source>
        <translation>Cannot create file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="86"/>
        <source>Cannot write file &quot;%1&quot;. %2</source>
        <translation>Cannot write file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="88"/>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Cannot open file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="90"/>
        <source>Cannot create file &quot;%1&quot;. &quot;%2&quot; is a symbolic link.</source>
        <translation>Cannot create file &quot;%1&quot;. &quot;%2&quot; is a symbolic link.</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="92"/>
        <source>Cannot create file &quot;%1&quot;. &quot;%2&quot; is not a folder.</source>
        <translation>Cannot create file &quot;%1&quot;. &quot;%2&quot; is not a folder.</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="94"/>
        <source>Cannot create file &quot;%1&quot;. It is not inside &quot;%2&quot;.</source>
        <translation>Cannot create file &quot;%1&quot;. It is not inside &quot;%2&quot;.</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="96"/>
        <source>服务器续传的位置不对（应从第 %1 字节接着传），没有保存</source>
        <translation>The server resumed at the wrong place (it should continue from byte %1); nothing was saved</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="98"/>
        <source>音频没有下载完整（收到 %1 字节，应为 %2 字节），已收到的部分会在重新下载时接着用</source>
        <translation>The audio did not download completely (%1 of %2 bytes received); what arrived will be reused when you download again</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="102"/>
        <source>课程文件夹 &quot;%1&quot; 里没有 &quot;%2&quot;（链接和非普通文件不读）</source>
        <translation>The course folder &quot;%1&quot; has no &quot;%2&quot; (links and files that are not regular are not read)</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="104"/>
        <source>课程文件夹 &quot;%1&quot; 里的 &quot;%2&quot; 太大（超过 %3 MB）</source>
        <translation>&quot;%2&quot; in the course folder &quot;%1&quot; is too large (over %3 MB)</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="108"/>
        <source>播客订阅太大（%1 MB，最多读 %2 MB），没有读取</source>
        <translation>The podcast feed is too large (%1 MB; at most %2 MB are read) and was not read</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="112"/>
        <source>这个地址给的不是播客订阅（RSS 或 Atom）：%1</source>
        <translation>This address gives no podcast feed (RSS or Atom): %1</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="114"/>
        <source>播客订阅第 %1 行无法读取：%2</source>
        <translation>Cannot read line %1 of the podcast feed: %2</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="116"/>
        <source>OPML 订阅列表第 %1 行无法读取：%2</source>
        <translation>The OPML subscription list cannot be read at line %1: %2</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="120"/>
        <source>句子 &quot;%1&quot; 的音频片段 &quot;%2&quot; 读不到：%3</source>
        <extracomment>%1 the sentence, %2 the clip file, %3 the system&apos;s reason</extracomment>
        <translation>The audio clip &quot;%2&quot; of the sentence &quot;%1&quot; cannot be read: %3</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="122"/>
        <source>音频片段的名字 &quot;%1&quot; 不能用作 Anki 的媒体文件名</source>
        <translation>The clip name &quot;%1&quot; cannot be used as an Anki media file name</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="124"/>
        <source>牌组名 &quot;%1&quot; 不能用：每一级都要有名字，且不能含控制字符</source>
        <translation>The deck name &quot;%1&quot; cannot be used: every level needs a name, without control characters</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="127"/>
        <source>Anki 卡片包没有做成：%1</source>
        <extracomment>%1 what SQLite or libzip said, in English</extracomment>
        <translation>The Anki package could not be made: %1</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="130"/>
        <source>连不上 Anki：%1 没有程序在等连接。请打开 Anki，并确认装了 AnkiConnect 插件</source>
        <extracomment>%1 the address AnkiConnect should answer at</extracomment>
        <translation>Cannot reach Anki: nothing is listening at %1. Please open Anki and make sure the AnkiConnect add-on is installed</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="132"/>
        <source>和 Anki 的连接出了问题：%1</source>
        <translation>The connection to Anki failed: %1</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="134"/>
        <source>回答的不是 AnkiConnect：%1</source>
        <translation>The answer is not from AnkiConnect: %1</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="137"/>
        <source>Anki 拒绝了：%1</source>
        <extracomment>%1 Anki&apos;s own error text, in English</extracomment>
        <translation>Anki refused: %1</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="139"/>
        <source>已经发送过：Anki 里已有这句 &quot;%1&quot;</source>
        <translation>Already sent: Anki has the sentence &quot;%1&quot;</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="141"/>
        <source>Anki 里没有牌组 &quot;%1&quot;</source>
        <translation>Anki has no deck &quot;%1&quot;</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="143"/>
        <source>Anki 里没有笔记类型 &quot;%1&quot;：请在“设置 → Anki 卡片”里另选</source>
        <translation>Anki has no note type &quot;%1&quot;: choose another in &quot;Settings → Anki cards&quot;</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="145"/>
        <source>Anki 不收第一个字段为空的笔记：这句没有文字</source>
        <translation>Anki does not take a note whose first field is empty: this sentence has no text</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="148"/>
        <source>Anki 不收 &quot;%1&quot;：按所选的笔记类型，它的卡片正面都是空的</source>
        <extracomment>%1 the sentence</extracomment>
        <translation>Anki does not take &quot;%1&quot;: with the chosen note type, the front of every card would be empty</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="150"/>
        <source>AnkiConnect 要的 API 密钥没填或不对：请在“设置 → Anki 卡片”里填写</source>
        <translation>AnkiConnect wants an API key, and it is missing or wrong: enter it in &quot;Settings → Anki cards&quot;</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="152"/>
        <source>Anki 还没有打开用户：请在 Anki 里选好用户再试</source>
        <translation>Anki has no profile open: choose a profile in Anki and try again</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="155"/>
        <source>这个 AnkiConnect 版本太旧，不支持 %1：请更新插件</source>
        <extracomment>%1 the name of an AnkiConnect action</extracomment>
        <translation>This version of AnkiConnect is too old for %1: please update the add-on</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="158"/>
        <source>字幕文件是空的</source>
        <translation>The transcript file is empty</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="160"/>
        <source>第一行不是 WEBVTT，这不是 WebVTT 字幕</source>
        <translation>The first line is not WEBVTT: this is no WebVTT transcript</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="163"/>
        <source>字幕里没有一句带着读得懂的时间%1</source>
        <extracomment>%1 where the first part left out stands and why, or nothing</extracomment>
        <translation>No cue of the transcript has a time that can be read%1</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="166"/>
        <source>字幕里每一句都是空的或太短%1</source>
        <extracomment>%1 where the first part left out stands and why, or nothing</extracomment>
        <translation>Every cue of the transcript is empty or too short%1</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="177"/>
        <source>这个版本的程序没有语音识别（编译时没有 PocketSphinx）</source>
        <translation>This build of the program has no speech recognition (built without PocketSphinx)</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="179"/>
        <source>缺少英语语音模型：没有文件夹 %1（请安装 pocketsphinx-en-us）</source>
        <translation>The English speech model is missing: there is no folder %1 (install pocketsphinx-en-us)</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="181"/>
        <source>英语语音模型不完整：缺少 %1（请安装 pocketsphinx-en-us）</source>
        <translation>The English speech model is incomplete: %1 is missing (install pocketsphinx-en-us)</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="183"/>
        <source>语音识别器无法载入 %1 里的英语模型</source>
        <translation>The speech recogniser cannot load the English model in %1</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="185"/>
        <source>语音识别器无法写入临时文件 %1</source>
        <translation>The speech recogniser cannot write the temporary file %1</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="187"/>
        <source>发音词典 %1 无法读取</source>
        <translation>The pronunciation dictionary %1 cannot be read</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="189"/>
        <source>文本里没有一个词在英语发音词典里，无法与录音对齐</source>
        <translation>No word of the text is in the English pronunciation dictionary: it cannot be aligned with the recording</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="192"/>
        <source>缺少 GStreamer 组件 %1，请安装相应的 GStreamer 插件</source>
        <extracomment>%1 the name of a GStreamer element</extracomment>
        <translation>The GStreamer element %1 is missing: install the GStreamer plugins that bring it</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="194"/>
        <source>音频文件“%1”无法读取</source>
        <translation>The audio file &quot;%1&quot; cannot be read</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="196"/>
        <source>“%1”不是能解码的音频格式</source>
        <translation>&quot;%1&quot; is not in an audio format that can be decoded</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="198"/>
        <source>音频文件“%1”已损坏，无法解码</source>
        <translation>The audio file &quot;%1&quot; is damaged and cannot be decoded</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="200"/>
        <source>“%1”里没有音频</source>
        <translation>&quot;%1&quot; holds no audio</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="202"/>
        <source>GStreamer 处理音频时出错</source>
        <translation>GStreamer failed while handling the audio</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="202"/>
        <source>GStreamer 处理“%1”时出错</source>
        <translation>GStreamer failed while handling &quot;%1&quot;</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="204"/>
        <source>无法打开音频文件“%1”</source>
        <translation>Cannot open the audio file “%1”</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="206"/>
        <source>没有打开的音频文件</source>
        <translation>No audio file is open</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="208"/>
        <source>句子的音频片段是空的，无法编码</source>
        <translation>The sentence&apos;s clip is empty and cannot be encoded</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="210"/>
        <source>无法测量音频片段的响度</source>
        <translation>The loudness of the clip cannot be measured</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="212"/>
        <source>播放速度 %1 超出范围（%2 到 %3）</source>
        <translation>Playback speed %1 is out of range (%2 to %3)</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="217"/>
        <source>声道音量 %1 超出范围（0 到 %2）</source>
        <translation>Channel volume %1 is out of range (0 to %2)</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="219"/>
        <source>音频超过 %1 小时，只按停顿标出句子</source>
        <translation>The recording is longer than %1 hours: sentences are marked by its pauses only</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="221"/>
        <source>文本远长于录音中的话，未对齐</source>
        <translation>The text is far longer than what the recording says: not aligned</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="230"/>
        <source>服务器的回答是 %1</source>
        <extracomment>%1 the server&apos;s status line as it came, e.g. &quot;HTTP/1.1 404 Not Found&quot;</extracomment>
        <translation>the server answered %1</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="232"/>
        <source>请求已取消</source>
        <translation>the request was cancelled</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="236"/>
        <source>地址无效：%1</source>
        <translation>invalid address: %1</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="238"/>
        <source>找不到服务器：主机名无法解析</source>
        <translation>server not found: the host name does not resolve</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="240"/>
        <source>连不上服务器：%1</source>
        <translation>cannot reach the server: %1</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="243"/>
        <source>连不上代理服务器 %1：%2</source>
        <extracomment>%1 the proxy&apos;s address, %2 why</extracomment>
        <translation>cannot reach the proxy %1: %2</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="245"/>
        <source>代理服务器拒绝转接（HTTP %1）</source>
        <translation>the proxy refused to connect (HTTP %1)</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="247"/>
        <source>连接服务器超时</source>
        <translation>connecting to the server timed out</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="249"/>
        <source>服务器长时间没有传来数据，已放弃</source>
        <translation>the server sent nothing for too long; given up</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="251"/>
        <source>请求超时：服务器没有在限定时间内传完</source>
        <translation>the request timed out: the server did not finish in time</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="253"/>
        <source>服务器的证书未通过验证，没有建立连接</source>
        <translation>the server&apos;s certificate did not verify; no connection was made</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="255"/>
        <source>无法和服务器建立安全连接（TLS）</source>
        <translation>no secure connection (TLS) to the server could be made</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="257"/>
        <source>无法建立安全连接：没有可用的 TLS 设置</source>
        <translation>no secure connection can be made: TLS is not set up</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="259"/>
        <source>服务器转向的次数太多（超过 5 次）</source>
        <translation>the server redirected too many times (more than 5)</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="261"/>
        <source>服务器转向了不安全的地址，已拒绝</source>
        <translation>the server redirected to an address that is not secure; refused</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="263"/>
        <source>服务器转向的地址无效</source>
        <translation>the server redirected to an invalid address</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="265"/>
        <source>服务器的回答不是有效的 HTTP</source>
        <translation>the server&apos;s answer is not valid HTTP</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="268"/>
        <source>服务器的回答太大（超过 %1），没有读取</source>
        <extracomment>%1 the limit, e.g. &quot;16 MiB&quot;</extracomment>
        <translation>the server&apos;s answer is too large (over %1); not read</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="270"/>
        <source>服务器在回答完之前断开了连接</source>
        <translation>the server closed the connection before its answer was complete</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="272"/>
        <source>程序的网络部分出了内部错误</source>
        <translation>an internal error in the program&apos;s network part</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="276"/>
        <source>和服务器的连接出了问题</source>
        <translation>the connection to the server failed</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="282"/>
        <source>那里没有程序在等连接（连接被拒绝）</source>
        <translation>nothing is listening there (connection refused)</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="284"/>
        <source>连接超时</source>
        <translation>connection timed out</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="286"/>
        <source>网络不通</source>
        <translation>the network is unreachable</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="288"/>
        <source>找不到通往服务器的路由</source>
        <translation>no route to the server</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="290"/>
        <source>连接被重置</source>
        <translation>the connection was reset</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="292"/>
        <source>连接没有建立</source>
        <translation>no connection was made</translation>
    </message>
    <message>
        <location filename="../ui/ErrorText.cpp" line="295"/>
        <source>连接没有建立（系统错误 %1）</source>
        <extracomment>%1 the system&apos;s error number</extracomment>
        <translation>no connection was made (system error %1)</translation>
    </message>
</context>
<context>
    <name>kb::AboutDialog</name>
    <message>
        <location filename="../ui/AboutDialog.cpp" line="26"/>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <location filename="../ui/AboutDialog.cpp" line="34"/>
        <source>官方网站:&lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;</source>
        <translation>Web site: &lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;</translation>
    </message>
    <message>
        <location filename="../ui/AboutDialog.cpp" line="42"/>
        <source>合作联系:</source>
        <translation>Partnerships: </translation>
    </message>
    <message>
        <location filename="../ui/AboutDialog.cpp" line="44"/>
        <source>错误报告:</source>
        <translation>Bug reports: </translation>
    </message>
    <message>
        <location filename="../ui/AboutDialog.cpp" line="46"/>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>kb::ArticleController</name>
    <message>
        <location filename="../ui/ArticleController.cpp" line="61"/>
        <source>文章编号无效，无法打开这篇文章</source>
        <translation>The article&apos;s id is not valid; the article cannot be opened</translation>
    </message>
    <message>
        <location filename="../ui/ArticleController.cpp" line="68"/>
        <source>这篇文章所在的课程文件夹已不在课程来源里</source>
        <translation>The course folder of this article is no longer among the course sources</translation>
    </message>
    <message>
        <location filename="../ui/ArticleController.cpp" line="90"/>
        <location filename="../ui/ArticleController.cpp" line="113"/>
        <location filename="../ui/ArticleController.cpp" line="306"/>
        <source>无法打开这篇文章：</source>
        <translation>Cannot open this article: </translation>
    </message>
    <message>
        <location filename="../ui/ArticleController.cpp" line="148"/>
        <location filename="../ui/ArticleController.cpp" line="379"/>
        <source>服务器给出的音频地址不安全，已拒绝</source>
        <translation>The server gave an insecure audio address; it was refused</translation>
    </message>
    <message>
        <location filename="../ui/ArticleController.cpp" line="150"/>
        <source>服务器给出的音频地址无效，无法下载</source>
        <translation>The server gave an invalid audio address; nothing can be downloaded</translation>
    </message>
    <message>
        <location filename="../ui/ArticleController.cpp" line="311"/>
        <source>课程文件夹里没有这篇文章的音频</source>
        <translation>The course folder has no audio for this article</translation>
    </message>
    <message>
        <location filename="../ui/ArticleController.cpp" line="366"/>
        <source>订阅里已没有这一集</source>
        <translation>The feed no longer has this episode</translation>
    </message>
</context>
<context>
    <name>kb::ArticleView</name>
    <message>
        <location filename="../ui/ArticleView.cpp" line="95"/>
        <source>文章</source>
        <translation>Article</translation>
    </message>
    <message>
        <location filename="../ui/ArticleView.cpp" line="121"/>
        <location filename="../ui/ArticleView.cpp" line="125"/>
        <source>澜雀快讯</source>
        <translation>Kestrin news</translation>
    </message>
    <message>
        <location filename="../ui/ArticleView.cpp" line="250"/>
        <source>点击播放后显示时长</source>
        <translation>The length shows once it plays</translation>
    </message>
    <message>
        <location filename="../ui/ArticleView.cpp" line="250"/>
        <source>时长 %1</source>
        <translation>Length %1</translation>
    </message>
    <message>
        <location filename="../ui/ArticleView.cpp" line="252"/>
        <source>本地音频</source>
        <translation>Audio file of your own</translation>
    </message>
</context>
<context>
    <name>kb::CardActions</name>
    <message>
        <location filename="../ui/CardActions.cpp" line="23"/>
        <source>发送到 Anki</source>
        <translation>Send to Anki</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="26"/>
        <source>把当前句子做成 Anki 卡片</source>
        <translation>Make the current sentence an Anki card</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="28"/>
        <source>导出难句到 Anki…</source>
        <translation>Export Hard Sentences to Anki…</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="31"/>
        <source>导出句子音频…</source>
        <translation>Export Sentence Audio…</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="107"/>
        <location filename="../ui/CardActions.cpp" line="124"/>
        <source>没有可发送的句子</source>
        <translation>No sentence to send</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="112"/>
        <source>已加入难句本，可用“导出难句到 Anki…”导出</source>
        <translation>Added to the hard sentences; export them with “Export Hard Sentences to Anki…”</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="132"/>
        <source>没有可导出的难句</source>
        <translation>No hard sentences to export</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="141"/>
        <source>没有可导出的句子</source>
        <translation>No sentences to export</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="148"/>
        <location filename="../ui/CardActions.cpp" line="165"/>
        <source>本文件的难句</source>
        <translation>Hard sentences of this file</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="148"/>
        <source>本课程分支的难句</source>
        <translation>Hard sentences of this course branch</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="148"/>
        <location filename="../ui/CardActions.cpp" line="165"/>
        <source>全部难句</source>
        <translation>All hard sentences</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="151"/>
        <location filename="../ui/CardActions.cpp" line="155"/>
        <source>导出难句到 Anki</source>
        <translation>Export Hard Sentences to Anki</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="151"/>
        <source>导出哪些难句：</source>
        <translation>Which hard sentences:</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="156"/>
        <source>Anki 卡片包 (*.apkg)</source>
        <translation>Anki packages (*.apkg)</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="165"/>
        <source>当前句子</source>
        <translation>The current sentence</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="168"/>
        <source>导出句子音频</source>
        <translation>Export Sentence Audio</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="168"/>
        <source>导出哪些句子：</source>
        <translation>Which sentences:</translation>
    </message>
    <message>
        <location filename="../ui/CardActions.cpp" line="172"/>
        <source>导出句子音频到</source>
        <translation>Export sentence audio to</translation>
    </message>
</context>
<context>
    <name>kb::CardController</name>
    <message>
        <location filename="../ui/CardController.cpp" line="134"/>
        <source>上一批卡片还没做完，请稍候</source>
        <translation>The last cards are still being made, please wait</translation>
    </message>
    <message>
        <location filename="../ui/CardController.cpp" line="163"/>
        <source>正在制作音频片段 %1/%2</source>
        <translation>Making audio clips %1/%2</translation>
    </message>
    <message>
        <location filename="../ui/CardController.cpp" line="279"/>
        <source>这些句子切不出音频，没有发送</source>
        <translation>No audio could be cut for these sentences: nothing was sent</translation>
    </message>
    <message numerus="yes">
        <location filename="../ui/CardController.cpp" line="310"/>
        <source>已发送 %n 张卡片到 Anki</source>
        <translation>
            <numerusform>Sent %n card to Anki</numerusform>
            <numerusform>Sent %n cards to Anki</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../ui/CardController.cpp" line="312"/>
        <source>，%n 张 Anki 里已有</source>
        <translation>
            <numerusform>, %n already in Anki</numerusform>
            <numerusform>, %n already in Anki</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../ui/CardController.cpp" line="314"/>
        <source>，%n 句没有文字，Anki 不收</source>
        <translation>
            <numerusform>, %n sentence has no text and Anki does not take it</numerusform>
            <numerusform>, %n sentences have no text and Anki does not take them</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../ui/CardController.cpp" line="316"/>
        <location filename="../ui/CardController.cpp" line="341"/>
        <location filename="../ui/CardController.cpp" line="363"/>
        <source>，%n 句切不出音频</source>
        <translation>
            <numerusform>, %n sentence without audio</numerusform>
            <numerusform>, %n sentences without audio</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../ui/CardController.cpp" line="334"/>
        <source>正在写入 Anki 卡片包…</source>
        <translation>Writing the Anki package…</translation>
    </message>
    <message numerus="yes">
        <location filename="../ui/CardController.cpp" line="339"/>
        <source>已导出 %n 张卡片到“%1”</source>
        <translation>
            <numerusform>Exported %n card to “%1”</numerusform>
            <numerusform>Exported %n cards to “%1”</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../ui/CardController.cpp" line="361"/>
        <source>已导出 %n 个句子音频到“%1”</source>
        <translation>
            <numerusform>Exported %n sentence clip to “%1”</numerusform>
            <numerusform>Exported %n sentence clips to “%1”</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>kb::CardSettingsPage</name>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="51"/>
        <source>卡片去向</source>
        <translation>Where cards go</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="52"/>
        <source>直接发送到正在运行的 Anki（需要 AnkiConnect 插件）</source>
        <translation>Straight into the running Anki (needs the AnkiConnect add-on)</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="54"/>
        <source>导出为 Anki 卡片包（.apkg）</source>
        <translation>As an Anki package (.apkg)</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="66"/>
        <source>没有可用的密钥存储：密钥不会保存，只在本次运行中使用。</source>
        <translation>No secret store is available: the key is not saved and is used for this run only.</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="75"/>
        <source>从 Anki 读取</source>
        <translation>Read from Anki</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="87"/>
        <source>AnkiConnect 地址</source>
        <translation>AnkiConnect address</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="88"/>
        <source>API 密钥（可不填）</source>
        <translation>API key (optional)</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="90"/>
        <source>牌组</source>
        <translation>Deck</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="91"/>
        <source>笔记类型</source>
        <translation>Note type</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="94"/>
        <source>句子音频</source>
        <translation>Sentence audio</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="100"/>
        <source> 毫秒</source>
        <translation> ms</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="110"/>
        <source>句子前留白</source>
        <translation>Before the sentence</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="111"/>
        <source>句子后留白</source>
        <translation>After the sentence</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="112"/>
        <source>导出音频的格式</source>
        <translation>Format of exported audio</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="124"/>
        <source>正在读取 Anki 的牌组和笔记类型…</source>
        <translation>Reading the decks and note types of Anki…</translation>
    </message>
    <message>
        <location filename="../ui/CardSettingsPage.cpp" line="159"/>
        <source>AnkiConnect 地址无效。请写 http 或 https 地址，例如 %1</source>
        <translation>Invalid AnkiConnect address. Enter an http or https address, for example %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../ui/CardSettingsPage.cpp" line="196"/>
        <source>已从 Anki 读到 %n 个牌组</source>
        <translation>
            <numerusform>Read %n deck from Anki</numerusform>
            <numerusform>Read %n decks from Anki</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>kb::CatalogueController</name>
    <message>
        <location filename="../ui/CatalogueController.cpp" line="262"/>
        <source>这个订阅里没有可听的节目</source>
        <translation>This feed has nothing to listen to</translation>
    </message>
    <message>
        <location filename="../ui/CatalogueController.cpp" line="277"/>
        <source>示例课程</source>
        <translation>Sample course</translation>
    </message>
</context>
<context>
    <name>kb::CatalogueModel</name>
    <message>
        <location filename="../ui/CatalogueModel.cpp" line="106"/>
        <source>正在加载列表....</source>
        <translation>Loading the list....</translation>
    </message>
    <message>
        <location filename="../ui/CatalogueModel.cpp" line="119"/>
        <source>音频已下载</source>
        <translation>Audio downloaded</translation>
    </message>
</context>
<context>
    <name>kb::CataloguePanel</name>
    <message>
        <location filename="../ui/CataloguePanel.cpp" line="27"/>
        <location filename="../ui/CataloguePanel.cpp" line="32"/>
        <source>课程目录</source>
        <translation>Courses</translation>
    </message>
    <message>
        <location filename="../ui/CataloguePanel.cpp" line="41"/>
        <source>双击或按 Enter 打开文章，右键可删除已下载的音频</source>
        <translation>Double-click or press Enter to open an article; right-click to delete downloaded audio</translation>
    </message>
    <message>
        <location filename="../ui/CataloguePanel.cpp" line="105"/>
        <source>连不上课程服务器，%1 秒后重试</source>
        <translation>Cannot reach the course server; trying again in %1 s</translation>
    </message>
</context>
<context>
    <name>kb::DictationPanel</name>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="56"/>
        <source>听写模式</source>
        <translation>Dictation</translation>
    </message>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="60"/>
        <source>隐藏原文，逐句听写（文章需带有原文字幕）</source>
        <translation>Hide the text and write down each sentence (needs a transcript with times)</translation>
    </message>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="71"/>
        <source>听写答案</source>
        <translation>Dictation answer</translation>
    </message>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="72"/>
        <source>写下听到的句子，回车检查；空行回车重听</source>
        <translation>Write what you heard and press Enter; Enter on an empty line plays it again</translation>
    </message>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="86"/>
        <source>&lt;span style=&quot;color:#1d7a3a&quot;&gt;绿色&lt;/span&gt;：写对&#x3000;&lt;s style=&quot;color:#c0392b&quot;&gt;删除线&lt;/s&gt; &lt;b style=&quot;color:#1d7a3a&quot;&gt;粗体&lt;/b&gt;：写错与原词&#x3000;&lt;b style=&quot;color:#d35400&quot;&gt;[方括号]&lt;/b&gt;：漏写&#x3000;&lt;s style=&quot;color:#8a8a8a&quot;&gt;灰色&lt;/s&gt;：多写</source>
        <translation>&lt;span style=&quot;color:#1d7a3a&quot;&gt;green&lt;/span&gt;: right&#x3000;&lt;s style=&quot;color:#c0392b&quot;&gt;struck&lt;/s&gt; &lt;b style=&quot;color:#1d7a3a&quot;&gt;bold&lt;/b&gt;: wrong, and the word said&#x3000;&lt;b style=&quot;color:#d35400&quot;&gt;[brackets]&lt;/b&gt;: missed&#x3000;&lt;s style=&quot;color:#8a8a8a&quot;&gt;grey&lt;/s&gt;: extra</translation>
    </message>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="94"/>
        <source>重听</source>
        <translation>Again</translation>
    </message>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="96"/>
        <source>再听一遍本句（空行回车）</source>
        <translation>Play this sentence again (Enter on an empty line)</translation>
    </message>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="97"/>
        <source>上一句</source>
        <translation>Previous Sentence</translation>
    </message>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="99"/>
        <source>上一句 (↑)</source>
        <translation>Previous sentence (↑)</translation>
    </message>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="100"/>
        <source>下一句</source>
        <translation>Next Sentence</translation>
    </message>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="102"/>
        <source>下一句 (↓)</source>
        <translation>Next sentence (↓)</translation>
    </message>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="154"/>
        <source>听写：第 %1 / %2 句</source>
        <translation>Dictation: sentence %1 of %2</translation>
    </message>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="157"/>
        <source>（机器转写，原文可能有误）</source>
        <translation>(machine transcript: the text may be wrong)</translation>
    </message>
    <message>
        <location filename="../ui/DictationPanel.cpp" line="193"/>
        <source>本篇得分：%1 / %2 词，已听写 %3 / %4 句</source>
        <translation>Score: %1 of %2 words right, %3 of %4 sentences written</translation>
    </message>
</context>
<context>
    <name>kb::DownloadController</name>
    <message>
        <location filename="../ui/DownloadController.cpp" line="81"/>
        <source>服务器返回的音频文件是空的，没有保存。请稍后重新下载</source>
        <translation>The server sent an empty audio file; nothing was stored. Please download again later</translation>
    </message>
    <message>
        <location filename="../ui/DownloadController.cpp" line="88"/>
        <source>音频没有下载完整：服务器在传完之前断开了连接（收到 %1 字节，应为 %2 字节）。已收到的部分会在重新下载时接着用</source>
        <translation>The audio did not download completely: the server closed the connection early (%1 of %2 bytes). The next download goes on from there</translation>
    </message>
</context>
<context>
    <name>kb::HardSentencesDialog</name>
    <message>
        <location filename="../ui/HardSentencesDialog.cpp" line="30"/>
        <source>难句本</source>
        <translation>Hard sentences</translation>
    </message>
    <message>
        <location filename="../ui/HardSentencesDialog.cpp" line="36"/>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <location filename="../ui/HardSentencesDialog.cpp" line="36"/>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <location filename="../ui/HardSentencesDialog.cpp" line="36"/>
        <source>句子</source>
        <translation>Sentence</translation>
    </message>
    <message>
        <location filename="../ui/HardSentencesDialog.cpp" line="52"/>
        <source>还没有标星的难句。在句子列表里点句子前的星号，把难句记下来。</source>
        <translation>No hard sentences starred yet. Click the star before a sentence in the sentence list to keep it here.</translation>
    </message>
    <message>
        <location filename="../ui/HardSentencesDialog.cpp" line="55"/>
        <source>双击一句，打开它的音频从这句播放。</source>
        <translation>Double-click a sentence to open its audio and play from there.</translation>
    </message>
    <message>
        <location filename="../ui/HardSentencesDialog.cpp" line="58"/>
        <source>发送到 Anki</source>
        <translation>Send to Anki</translation>
    </message>
    <message>
        <location filename="../ui/HardSentencesDialog.cpp" line="60"/>
        <source>把选中的难句（没有选中时是全部）做成 Anki 卡片</source>
        <translation>Make the chosen hard sentences (all when none is chosen) Anki cards</translation>
    </message>
    <message>
        <location filename="../ui/HardSentencesDialog.cpp" line="91"/>
        <source>第 %1 句</source>
        <translation>Sentence %1</translation>
    </message>
    <message>
        <location filename="../ui/HardSentencesDialog.cpp" line="97"/>
        <source>已发送到 Anki</source>
        <translation>Sent to Anki</translation>
    </message>
</context>
<context>
    <name>kb::MainWindow</name>
    <message>
        <location filename="../ui/MainWindow.cpp" line="233"/>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="235"/>
        <source>打开本地音频…</source>
        <translation>Open Audio File…</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="238"/>
        <source>打开本地音频 (Ctrl+O)</source>
        <translation>Open an audio file of your own (Ctrl+O)</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="241"/>
        <source>打开课程文件夹…</source>
        <translation>Open Course Folder…</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="243"/>
        <source>打开一个课程文件夹（index.txt、articles、audios），不用服务器</source>
        <translation>Open a course folder (index.txt, articles, audios) without a server</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="246"/>
        <source>添加播客订阅…</source>
        <translation>Add Podcast Feed…</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="248"/>
        <source>把一个播客的 RSS 或 Atom 订阅地址加入课程目录</source>
        <translation>Add a podcast&apos;s RSS or Atom feed to the catalogue</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="251"/>
        <source>打开字幕…</source>
        <translation>Open Transcript…</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="253"/>
        <source>为正在播放的音频选一个字幕文件（WebVTT、SRT、LRC、SBV）</source>
        <translation>Choose a transcript file for the audio that is open (WebVTT, SRT, LRC, SBV)</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="258"/>
        <source>设置…</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="264"/>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="276"/>
        <source>难句本…</source>
        <translation>Hard Sentences…</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="283"/>
        <source>句子边界</source>
        <translation>Sentence Bounds</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="287"/>
        <source>学习记录…</source>
        <translation>Practice Record…</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="292"/>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="294"/>
        <source>在线帮助</source>
        <translation>Online Help</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="296"/>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="344"/>
        <source>离线：显示上次的课程目录</source>
        <translation>Offline: showing the last course list</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="346"/>
        <source>课程目录过长，只显示前 %1 项</source>
        <translation>The course list is too long: showing the first %1 items</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="350"/>
        <source>发现新版本，点击确定开始更新。</source>
        <translation>A new version is available. Click OK to update.</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="432"/>
        <source>正在使用示例课程</source>
        <translation>Using the sample course</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="466"/>
        <source>删除音频</source>
        <translation>Delete Audio</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="468"/>
        <source>打开所在文件夹</source>
        <translation>Open Containing Folder</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="485"/>
        <source>删除音频“%1”吗？删除后需要重新下载才能播放。</source>
        <translation>Delete the audio “%1”? It must be downloaded again before it can play.</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="492"/>
        <source>无法删除音频文件 &quot;%1&quot;</source>
        <translation>Cannot delete the audio file &quot;%1&quot;</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="534"/>
        <source>打开字幕</source>
        <translation>Open Transcript</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="543"/>
        <source>请先打开音频，再为它选字幕</source>
        <translation>Open an audio file first, then choose its transcript</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="378"/>
        <source>无法读取课程来源 %1：%2</source>
        <translation>Cannot read the course source %1: %2</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="535"/>
        <source>字幕文件 (*.vtt *.srt *.lrc *.sbv *.ass *.ssa *.txt);;所有文件 (*)</source>
        <translation>Transcripts (*.vtt *.srt *.lrc *.sbv *.ass *.ssa *.txt);;All files (*)</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="545"/>
        <source>无法识别的字幕文件 &quot;%1&quot;（可用 .vtt、.srt、.lrc、.sbv、.ass、.ssa、.txt）</source>
        <translation>Unrecognised transcript file &quot;%1&quot; (use .vtt, .srt, .lrc, .sbv, .ass, .ssa or .txt)</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="558"/>
        <source>打开课程文件夹</source>
        <translation>Open Course Folder</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="565"/>
        <source>&quot;%1&quot; 不是课程文件夹：里面没有 index.txt</source>
        <translation>&quot;%1&quot; is not a course folder: it has no index.txt</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="571"/>
        <source>添加播客订阅</source>
        <translation>Add Podcast Feed</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="571"/>
        <source>订阅地址（RSS 或 Atom）：</source>
        <translation>Feed address (RSS or Atom):</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="579"/>
        <source>&quot;%1&quot; 不是订阅地址：请写 http 或 https 开头的地址</source>
        <translation>&quot;%1&quot; is not a feed address: give an address starting with http or https</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="585"/>
        <source>打开本地音频</source>
        <translation>Open Audio File</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="586"/>
        <source>音频文件 (*.mp3 *.wav *.ogg *.oga *.opus *.m4a *.aac *.flac *.wma *.webm);;所有文件 (*)</source>
        <translation>Audio files (*.mp3 *.wav *.ogg *.oga *.opus *.m4a *.aac *.flac *.wma *.webm);;All files (*)</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="594"/>
        <source>找不到音频文件 &quot;%1&quot;</source>
        <translation>Cannot find the audio file &quot;%1&quot;</translation>
    </message>
    <message>
        <location filename="../ui/MainWindow.cpp" line="715"/>
        <source>无法启动更新程序 &quot;%1&quot;，请稍后重新下载安装本程序</source>
        <translation>Cannot start the updater &quot;%1&quot;; please download and install the program again later</translation>
    </message>
</context>
<context>
    <name>kb::PlaybackController</name>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="39"/>
        <source>播放/暂停</source>
        <translation>Play/Pause</translation>
    </message>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="41"/>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="43"/>
        <source>设为A点</source>
        <translation>Mark A</translation>
    </message>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="46"/>
        <source>设为B点</source>
        <translation>Mark B</translation>
    </message>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="49"/>
        <source>清除AB</source>
        <translation>Clear A-B</translation>
    </message>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="51"/>
        <source>后退5秒</source>
        <translation>Back 5 Seconds</translation>
    </message>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="53"/>
        <source>前进5秒</source>
        <translation>Forward 5 Seconds</translation>
    </message>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="84"/>
        <source>下载速度: %1K/s</source>
        <translation>Speed: %1K/s</translation>
    </message>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="93"/>
        <source>下载完成</source>
        <translation>Download complete</translation>
    </message>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="179"/>
        <source>正在准备音频....</source>
        <translation>Preparing the audio....</translation>
    </message>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="200"/>
        <source>上次听到 %1，点击播放继续</source>
        <translation>Last time you stopped at %1; press Play to go on</translation>
    </message>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="201"/>
        <location filename="../ui/PlaybackController.cpp" line="304"/>
        <source>音频已经准备好，请点击播放按钮</source>
        <translation>The audio is ready; press Play</translation>
    </message>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="207"/>
        <source>请点击下面的按钮下载音频</source>
        <translation>Press the button below to download the audio</translation>
    </message>
    <message>
        <location filename="../ui/PlaybackController.cpp" line="472"/>
        <source>正在下载资源</source>
        <translation>Downloading</translation>
    </message>
</context>
<context>
    <name>kb::PlayerPanel</name>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="71"/>
        <source>播放进度</source>
        <translation>Position</translation>
    </message>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="72"/>
        <source>播放进度 (←/→ 5秒, Ctrl+←/Ctrl+→)</source>
        <translation>Position (←/→ 5 s, Ctrl+←/Ctrl+→)</translation>
    </message>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="80"/>
        <source>下载进度</source>
        <translation>Download progress</translation>
    </message>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="104"/>
        <location filename="../ui/PlayerPanel.cpp" line="127"/>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="111"/>
        <source>音量</source>
        <translation>Volume</translation>
    </message>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="125"/>
        <source>音量 (←/→)</source>
        <translation>Volume (←/→)</translation>
    </message>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="131"/>
        <source>静音 (M)</source>
        <translation>Mute (M)</translation>
    </message>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="198"/>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="198"/>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="201"/>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="204"/>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="207"/>
        <source>重新下载</source>
        <translation>Download Again</translation>
    </message>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="207"/>
        <source>开始下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <location filename="../ui/PlayerPanel.cpp" line="210"/>
        <source>取消下载</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>kb::PracticeMenu</name>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="29"/>
        <source>练习</source>
        <translation>Practice</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="37"/>
        <source>从头开始</source>
        <translation>From the Beginning</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="39"/>
        <source>忘掉上次听到的位置，从头播放</source>
        <translation>Forget where you stopped and play from the beginning</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="45"/>
        <source>跟读停顿</source>
        <translation>Shadowing Pause</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="49"/>
        <source>句长 × 1.0</source>
        <translation>Sentence length × 1.0</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="49"/>
        <source>句长 × 1.25</source>
        <translation>Sentence length × 1.25</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="49"/>
        <source>句长 × 1.5</source>
        <translation>Sentence length × 1.5</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="49"/>
        <source>句长 × 2.0</source>
        <translation>Sentence length × 2.0</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="54"/>
        <source>减速</source>
        <translation>Slower</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="55"/>
        <source>加速</source>
        <translation>Faster</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="66"/>
        <source>播放速度</source>
        <translation>Speed</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="76"/>
        <source>重复次数</source>
        <translation>Repeats</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="79"/>
        <source>无限</source>
        <translation>Endless</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="81"/>
        <source>重复间停顿</source>
        <translation>Pause Before Repeats</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="83"/>
        <source>0秒</source>
        <translation>0 s</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="83"/>
        <source>1秒</source>
        <translation>1 s</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="83"/>
        <source>2秒</source>
        <translation>2 s</translation>
    </message>
    <message>
        <location filename="../ui/PracticeMenu.cpp" line="83"/>
        <source>3秒</source>
        <translation>3 s</translation>
    </message>
</context>
<context>
    <name>kb::PracticeRecordDialog</name>
    <message>
        <location filename="../ui/PracticeRecordDialog.cpp" line="39"/>
        <source>学习记录</source>
        <translation>Practice Record</translation>
    </message>
    <message>
        <location filename="../ui/PracticeRecordDialog.cpp" line="41"/>
        <source>分钟</source>
        <translation>Minutes</translation>
    </message>
    <message>
        <location filename="../ui/PracticeRecordDialog.cpp" line="46"/>
        <source>最近 %1 天每天听的分钟数</source>
        <translation>Minutes listened per day, last %1 days</translation>
    </message>
    <message numerus="yes">
        <location filename="../ui/PracticeRecordDialog.cpp" line="113"/>
        <source>连续学习 %n 天</source>
        <translation>
            <numerusform>%n day in a row</numerusform>
            <numerusform>%n days in a row</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../ui/PracticeRecordDialog.cpp" line="114"/>
        <source>共听 %1 分钟（%2 天）</source>
        <translation>%1 minutes listened in all (%2 days)</translation>
    </message>
    <message>
        <location filename="../ui/PracticeRecordDialog.cpp" line="117"/>
        <source>练习句子 %1 句</source>
        <translation>Sentences practised: %1</translation>
    </message>
    <message>
        <location filename="../ui/PracticeRecordDialog.cpp" line="119"/>
        <source>听写正确 %1 词，共 %2 词</source>
        <translation>Dictation: %1 of %2 words right</translation>
    </message>
</context>
<context>
    <name>kb::SentenceController</name>
    <message>
        <location filename="../ui/SentenceController.cpp" line="75"/>
        <source>上一句</source>
        <translation>Previous Sentence</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="77"/>
        <source>下一句</source>
        <translation>Next Sentence</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="79"/>
        <source>复读本句</source>
        <translation>Repeat Sentence</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="82"/>
        <source>句首提前</source>
        <translation>Start Earlier</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="84"/>
        <source>句首推后</source>
        <translation>Start Later</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="86"/>
        <source>句尾提前</source>
        <translation>End Earlier</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="88"/>
        <source>句尾推后</source>
        <translation>End Later</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="96"/>
        <source>还原句子边界</source>
        <translation>Restore Sentence Bounds</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="97"/>
        <source>把当前句子的起止位置还原为找到时的样子</source>
        <translation>Put the current sentence&apos;s start and end back where they were found</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="106"/>
        <source>跟读模式</source>
        <translation>Shadowing</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="109"/>
        <source>每句之后停顿，留出跟读的时间</source>
        <translation>Pause after each sentence so you can say it again</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="117"/>
        <source>自动对齐文本</source>
        <translation>Align Texts Automatically</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="121"/>
        <source>把没有时间的文本与录音对齐；没有文本时用语音识别生成草稿</source>
        <translation>Align texts without times with the recording; draft a transcript by speech recognition where there is no text</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="137"/>
        <source>正在对齐文本 %1%</source>
        <translation>Aligning the text %1%</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="140"/>
        <source>正在校准字幕时间 %1%</source>
        <translation>Timing the captions to the speech %1%</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="143"/>
        <source>正在转写语音 %1%</source>
        <translation>Transcribing the speech %1%</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="162"/>
        <source>无法对齐或转写：%1</source>
        <translation>Cannot align or transcribe: %1</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="207"/>
        <source>正在分析音频 %1%</source>
        <translation>Analysing the audio %1%</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="358"/>
        <location filename="../ui/SentenceController.cpp" line="361"/>
        <source>字幕无法使用：%1</source>
        <translation>The transcript cannot be used: %1</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="359"/>
        <source>文件太大（超过 %1 MB）</source>
        <translation>the file is too large (over %1 MB)</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="363"/>
        <source>字幕有 %1 处无法读取，已跳过</source>
        <translation>%1 parts of the transcript could not be read and were skipped</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="490"/>
        <source>机器转写，仅供参考</source>
        <translation>Machine transcript, for reference only</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="492"/>
        <source>字幕时间已按录音校准</source>
        <translation>Caption times set from the speech</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="494"/>
        <source>%1 句未能对齐，按停顿标出</source>
        <translation>%1 sentence(s) not found in the speech, marked by pauses</translation>
    </message>
    <message>
        <location filename="../ui/SentenceController.cpp" line="171"/>
        <source>请跟读（%1 秒）</source>
        <translation>Your turn (%1 s)</translation>
    </message>
</context>
<context>
    <name>kb::SettingsDialog</name>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="56"/>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="59"/>
        <source>课程来源</source>
        <translation>Course Sources</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="60"/>
        <source>网络</source>
        <translation>Network</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="62"/>
        <source>Anki 卡片</source>
        <translation>Anki cards</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="76"/>
        <source>服务器</source>
        <translation>Server</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="82"/>
        <source>不需要时留空</source>
        <translation>Leave empty when not needed</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="83"/>
        <source>选择…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="85"/>
        <source>选择 CA 证书</source>
        <translation>Choose a CA Certificate</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="86"/>
        <source>PEM 证书 (*.pem *.crt);;所有文件 (*)</source>
        <translation>PEM certificates (*.pem *.crt);;All files (*)</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="95"/>
        <source>CA 证书</source>
        <translation>CA certificate</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="97"/>
        <source>服务器的改动在下次启动时生效；命令行的 --server 优先。</source>
        <translation>A changed server is used from the next start; --server on the command line wins.</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="101"/>
        <source>课程文件夹</source>
        <translation>Course folders</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="102"/>
        <source>打开课程文件夹</source>
        <translation>Open Course Folder</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="104"/>
        <location filename="../ui/SettingsDialog.cpp" line="108"/>
        <source>导入 OPML…</source>
        <translation>Import OPML…</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="112"/>
        <location filename="../ui/SettingsDialog.cpp" line="116"/>
        <source>导出 OPML…</source>
        <translation>Export OPML…</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="121"/>
        <source>播客订阅</source>
        <translation>Podcast feeds</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="123"/>
        <source>添加播客订阅</source>
        <translation>Add Podcast Feed</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="123"/>
        <source>订阅地址（RSS 或 Atom）：</source>
        <translation>Feed address (RSS or Atom):</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="145"/>
        <source>添加…</source>
        <translation>Add…</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="147"/>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="170"/>
        <source>网络代理</source>
        <translation>Network proxy</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="171"/>
        <source>系统</source>
        <translation>System</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="173"/>
        <source>不使用</source>
        <translation>None</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="175"/>
        <source>手动</source>
        <translation>Manual</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="190"/>
        <source>没有可用的密钥存储：密码不会保存，只在本次运行中使用。</source>
        <translation>No secret store is available: the password is not kept and is used for this run only.</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="269"/>
        <source>服务器地址无效。请写 http 或 https 地址，例如 https://content.example.com</source>
        <translation>The server address is not valid. Give an http or https address such as https://content.example.com</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="274"/>
        <source>找不到 CA 证书文件 &quot;%1&quot;</source>
        <translation>Cannot find the CA certificate file &quot;%1&quot;</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="280"/>
        <source>&quot;%1&quot; 不是订阅地址：请写 http 或 https 开头的地址</source>
        <translation>&quot;%1&quot; is not a feed address: give an address starting with http or https</translation>
    </message>
    <message numerus="yes">
        <location filename="../ui/SettingsDialog.cpp" line="317"/>
        <source>从 OPML 导入了 %n 个新订阅，按“确定”后生效</source>
        <translation>
            <numerusform>Imported %n new feed from OPML; it takes effect on OK</numerusform>
            <numerusform>Imported %n new feeds from OPML; they take effect on OK</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="330"/>
        <source>澜雀听力训练器的播客订阅</source>
        <translation>Kestrin Box podcast subscriptions</translation>
    </message>
    <message numerus="yes">
        <location filename="../ui/SettingsDialog.cpp" line="336"/>
        <source>已把 %n 个订阅导出到 &quot;%1&quot;</source>
        <translation>
            <numerusform>Exported %n feed to &quot;%1&quot;</numerusform>
            <numerusform>Exported %n feeds to &quot;%1&quot;</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="94"/>
        <location filename="../ui/SettingsDialog.cpp" line="195"/>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="41"/>
        <source>OPML 订阅列表 (*.opml *.xml);;所有文件 (*)</source>
        <translation>OPML subscription lists (*.opml *.xml);;All files (*)</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="196"/>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="197"/>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <location filename="../ui/SettingsDialog.cpp" line="257"/>
        <source>代理地址无效。请写成“类型://主机:端口”，类型为 http、https 或 socks5，例如 socks5://127.0.0.1:1080</source>
        <translation>The proxy address is not valid. Write it as “type://host:port”, with type http, https or socks5, e.g. socks5://127.0.0.1:1080</translation>
    </message>
</context>
<context>
    <name>kb::TrainingMode</name>
    <message>
        <location filename="../ui/TrainingMode.cpp" line="49"/>
        <source>训练模式</source>
        <translation>Training Mode</translation>
    </message>
    <message>
        <location filename="../ui/TrainingMode.cpp" line="54"/>
        <source>每句练几遍再往下，速度逐遍加快 (T)</source>
        <translation>Practise each sentence several times before moving on, faster each time (T)</translation>
    </message>
    <message>
        <location filename="../ui/TrainingMode.cpp" line="58"/>
        <source>继续下一句</source>
        <translation>Go On to the Next Sentence</translation>
    </message>
    <message>
        <location filename="../ui/TrainingMode.cpp" line="70"/>
        <source>练习难句</source>
        <translation>Train Hard Sentences</translation>
    </message>
    <message>
        <location filename="../ui/TrainingMode.cpp" line="72"/>
        <source>用训练模式只练这个文件里标星的难句</source>
        <translation>Train only this file&apos;s starred sentences</translation>
    </message>
    <message>
        <location filename="../ui/TrainingMode.cpp" line="77"/>
        <source>每句后暂停</source>
        <translation>Pause After Each Sentence</translation>
    </message>
    <message>
        <location filename="../ui/TrainingMode.cpp" line="83"/>
        <source>跳过句间空白</source>
        <translation>Skip Gaps Between Sentences</translation>
    </message>
    <message>
        <location filename="../ui/TrainingMode.cpp" line="127"/>
        <source>训练设置</source>
        <translation>Training Settings</translation>
    </message>
    <message>
        <location filename="../ui/TrainingMode.cpp" line="128"/>
        <source>每句遍数</source>
        <translation>Passes per Sentence</translation>
    </message>
    <message numerus="yes">
        <location filename="../ui/TrainingMode.cpp" line="131"/>
        <source>%n 遍</source>
        <translation>
            <numerusform>%n pass</numerusform>
            <numerusform>%n passes</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../ui/TrainingMode.cpp" line="138"/>
        <source>每遍速度</source>
        <translation>Speed per Pass</translation>
    </message>
    <message>
        <location filename="../ui/TrainingMode.cpp" line="202"/>
        <source>这个文件还没有标星的难句。在句子列表里点句子前的星号，把难句记下来。</source>
        <translation>This file has no starred sentences yet. Click the star before a sentence in the sentence list to mark it hard.</translation>
    </message>
</context>
<context>
    <name>kb::TranscriptModel</name>
    <message>
        <location filename="../ui/TranscriptModel.cpp" line="91"/>
        <source>第 %1 句</source>
        <translation>Sentence %1</translation>
    </message>
    <message>
        <location filename="../ui/TranscriptModel.cpp" line="134"/>
        <source>难句</source>
        <translation>Hard sentence</translation>
    </message>
    <message>
        <location filename="../ui/TranscriptModel.cpp" line="146"/>
        <source>未能与录音对齐，时间按停顿估计</source>
        <translation>Not found in the speech; its time is guessed from the pauses</translation>
    </message>
    <message>
        <location filename="../ui/TranscriptModel.cpp" line="161"/>
        <source>听写：写对 %1 词，共 %2 词</source>
        <translation>Dictation: %1 of %2 words right</translation>
    </message>
    <message>
        <location filename="../ui/TranscriptModel.cpp" line="174"/>
        <source>已发送到 Anki</source>
        <translation>Sent to Anki</translation>
    </message>
</context>
<context>
    <name>kb::TranscriptPanel</name>
    <message>
        <location filename="../ui/TranscriptPanel.cpp" line="37"/>
        <location filename="../ui/TranscriptPanel.cpp" line="53"/>
        <location filename="../ui/TranscriptPanel.cpp" line="64"/>
        <source>句子列表</source>
        <translation>Sentence List</translation>
    </message>
    <message>
        <location filename="../ui/TranscriptPanel.cpp" line="41"/>
        <source>在文章旁列出每一句</source>
        <translation>List every sentence beside the article</translation>
    </message>
    <message>
        <location filename="../ui/TranscriptPanel.cpp" line="43"/>
        <source>隐藏原文</source>
        <translation>Hide Text</translation>
    </message>
    <message>
        <location filename="../ui/TranscriptPanel.cpp" line="47"/>
        <source>只显示每句的时间：先听，再看原文</source>
        <translation>Show only the times of the sentences: listen first, read later</translation>
    </message>
    <message>
        <location filename="../ui/TranscriptPanel.cpp" line="133"/>
        <source>发送到 Anki</source>
        <translation>Send to Anki</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <location filename="../app/main.cpp" line="186"/>
        <source>无法创建数据文件夹 &quot;%1&quot;</source>
        <translation>Cannot create the data folder &quot;%1&quot;</translation>
    </message>
</context>
</TS>
