#!/usr/bin/env bash
# Remakes the sample course's article pages and audio from the transcripts in source/.
#
# Each source/ID.txt holds "English title|中文标题|category line" and then one
# "English sentence|中文翻译" per line. This writes course/articles/ID.html and
# course/audios/ID.mp3 (espeak-ng speech, mono MP3 through lame). The catalogue
# (course/index.txt) and the refresh list are written by hand: keep their byte-order mark
# and CR LF line ends.
#
# Usage: demo/make-course.sh [ID...]     (no ID: every article)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$here/source"
course_dir="$here/course"
voice="en-us"
words_per_minute=140
sentence_gap_ms=600

for tool in espeak-ng lame; do
    command -v "$tool" >/dev/null || { echo "make-course: $tool is not installed" >&2; exit 1; }
done

escape_html() {
    sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' <<<"$1"
}

write_page() { # id title_en title_zh topic sentence lines...
    local id="$1" title_en title_zh topic
    title_en="$(escape_html "$2")"
    title_zh="$(escape_html "$3")"
    topic="$(escape_html "$4")"
    shift 4
    {
        cat <<HTML
<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>$title_en · $title_zh</title>
<style>
body{margin:0;font-family:"Noto Sans CJK SC","Microsoft YaHei",sans-serif;color:#2b3d44;background:#f6faf9}
.page{margin:18px auto;max-width:560px;padding:18px 24px;background:#fff;border:1px solid #d5e6e3;border-radius:8px}
.topic{font-size:12px;color:#7a9a9f;margin:0 0 4px}
h1{font-size:20px;color:#1f6f78;margin:0}
.zh-title{font-size:14px;color:#4f6b72;margin:2px 0 14px}
ol{margin:0;padding-left:22px}
li{margin:0 0 10px;line-height:1.6}
.en{font-size:15px}
.zh{font-size:13px;color:#5f7a80}
.tip{margin:14px 0 0;padding:8px 10px;font-size:12px;color:#4f6b72;background:#eef6f4;border-radius:6px}
</style>
</head><body><div class="page">
<p class="topic">$topic</p>
<h1>$title_en</h1>
<p class="zh-title">$title_zh</p>
<ol>
HTML
        local line en zh
        for line in "$@"; do
            en="$(escape_html "${line%%|*}")"
            zh="$(escape_html "${line#*|}")"
            printf '<li><div class="en">%s</div><div class="zh">%s</div></li>\n' "$en" "$zh"
        done
        cat <<HTML
</ol>
<p class="tip">先不看原文听两遍，再对照原文，用 A-B 复读跟读难句。</p>
</div></body></html>
HTML
    } >"$course_dir/articles/$id.html"
}

write_audio() { # id title_en sentence lines...
    local id="$1" ssml line wav
    ssml="<speak>$(escape_html "$2").<break time=\"${sentence_gap_ms}ms\"/>"
    shift 2
    for line in "$@"; do
        ssml+="$(escape_html "${line%%|*}")<break time=\"${sentence_gap_ms}ms\"/>"
    done
    ssml+="</speak>"
    wav="$(mktemp --suffix=.wav)"
    espeak-ng -v "$voice" -s "$words_per_minute" -m -w "$wav" "$ssml"
    lame --quiet -V 6 -m m "$wav" "$course_dir/audios/$id.mp3"
    # 16-bit mono at 22050 Hz after a 44-byte header.
    echo "$id: $(( ($(stat -c %s "$wav") - 44) / 44100 )) s"
    rm -f "$wav"
}

mkdir -p "$course_dir/articles" "$course_dir/audios"
if (($# > 0)); then
    ids=("$@")
else
    ids=()
    for f in "$source_dir"/*.txt; do
        ids+=("$(basename "$f" .txt)")
    done
fi

for id in "${ids[@]}"; do
    mapfile -t lines <"$source_dir/$id.txt"
    IFS='|' read -r title_en title_zh topic <<<"${lines[0]}"
    write_page "$id" "$title_en" "$title_zh" "$topic" "${lines[@]:1}"
    write_audio "$id" "$title_en" "${lines[@]:1}"
done
