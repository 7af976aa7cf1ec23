#!/usr/bin/env bash
# Remakes the sample course's article pages, audio and transcripts from the texts in source/.
#
# Each source/ID.txt holds "English title|中文标题|category line" and then one
# "English text|中文翻译" per line; the English text may hold several sentences. This writes
# course/articles/ID.html, course/audios/ID.mp3 (espeak-ng speech, mono MP3 through lame) and
# course/audios/ID.vtt (one WebVTT cue per spoken piece: the title, then each sentence). Every
# piece is spoken on its own and trimmed to its speech, so the script knows exactly where each
# one starts and ends; the pieces are then joined with a fixed pause. A line keeps its one list
# item with its translation, and each of its sentences is a span of its own there. The
# catalogue (course/index.txt) and the refresh list are written by hand: keep their byte-order
# mark and CR LF line ends.
#
# Usage: demo/make-course.sh [ID...]     (no ID: every article)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$here/source"
course_dir="$here/course"
voice="en-us"
words_per_minute=140
# From the end of one piece's speech to the start of the next.
sentence_gap_ms=600
# Before the title and after the last sentence.
lead_in_ms=250
tail_ms=600
# Kept on either side of a piece's loud part, so a soft first or last sound stays whole.
edge_ms=20
# A sample at 1 % of full scale or more is speech: espeak-ng's silences are exact zeros, and
# its first sounds pass this within a few milliseconds of their first non-zero sample.
speech_threshold=328
# espeak-ng writes 16-bit mono PCM after a plain 44-byte header.
wav_header_bytes=44
bytes_per_sample=2
# Taken from espeak-ng's first piece; every piece and the joined audio share it.
rate_hz=0

# A full stop after one of these words, or after a lone capital ("U.S.", "J. Smith"), ends no
# sentence. None of the texts needs them yet; they keep a later "Dr. Wang" in one piece.
abbreviations="Mr Mrs Ms Dr Prof St Jr Sr"

for tool in espeak-ng lame od awk; do
    command -v "$tool" >/dev/null || { echo "make-course: $tool is not installed" >&2; exit 1; }
done

escape_html() {
    sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' <<<"$1"
}

# Whether a full stop after this word leaves the sentence going ("?", "!" and a closing quote
# after the stop always end it).
ends_no_sentence() { # word_with_its_stop
    local known
    [[ $1 == *. ]] || return 1
    [[ $1 =~ ^([A-Z]\.)+$ ]] && return 0
    for known in $abbreviations; do
        [[ $1 == "$known." ]] && return 0
    done
    return 1
}

# Prints the sentences of an English text, one per line. A sentence ends at ".", "?" or "!"
# (a closing quote may follow) when one space and then a capital or an opening quote come next.
split_sentences() { # text
    local text="$1" sentence="" char i
    for ((i = 0; i < ${#text}; i++)); do
        char="${text:i:1}"
        sentence+="$char"
        [[ $char == [.?!] ]] || continue
        if [[ ${text:i+1:1} == [\"\'] && ${text:i+2:1} == " " ]]; then
            sentence+="${text:i+1:1}"
            i=$((i + 1))
        fi
        [[ ${text:i+1:1} == " " && ${text:i+2:1} == [A-Z\"\'] ]] || continue
        ends_no_sentence "${sentence##* }" && continue
        printf '%s\n' "$sentence"
        sentence=""
        i=$((i + 1))
    done
    [[ -z $sentence ]] || printf '%s\n' "$sentence"
}

write_page() { # id title_en title_zh topic text_lines...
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
[data-cue]{cursor:pointer;border-radius:4px}
.en [data-cue]{padding:2px 3px;margin:0 -3px;-webkit-box-decoration-break:clone;box-decoration-break:clone}
.kb-current-cue{background:#dcefea}
h1.kb-current-cue{box-shadow:0 0 0 4px #dcefea}
</style>
</head><body><div class="page">
<p class="topic">$topic</p>
<h1 data-cue="1">$title_en</h1>
<p class="zh-title">$title_zh</p>
<ol>
HTML
        local line sentence spans zh cue=1
        for line in "$@"; do
            spans=""
            while IFS= read -r sentence; do
                cue=$((cue + 1))
                spans+="${spans:+ }<span data-cue=\"$cue\">$(escape_html "$sentence")</span>"
            done < <(split_sentences "${line%%|*}")
            zh="$(escape_html "${line#*|}")"
            printf '<li><div class="en">%s</div><div class="zh">%s</div></li>\n' "$spans" "$zh"
        done
        cat <<HTML
</ol>
<p class="tip">先不看原文听两遍，再对照原文，用 A-B 复读跟读难句。</p>
</div></body></html>
HTML
    } >"$course_dir/articles/$id.html"
}

# Refuses a WAV whose samples would not start where this script reads them.
check_wav() { # wav
    local channels bits tag
    channels=$(od -An -t u2 -j 22 -N 2 "$1" | tr -d ' ')
    bits=$(od -An -t u2 -j 34 -N 2 "$1" | tr -d ' ')
    tag=$(od -An -c -j 36 -N 4 "$1" | tr -d ' ')
    if [[ $channels != 1 || $bits != 16 || $tag != data ]]; then
        echo "make-course: $1 is not 16-bit mono PCM after a 44-byte header" >&2
        exit 1
    fi
}

wav_rate_hz() { # wav
    od -An -t u4 -j 24 -N 4 "$1" | tr -d ' '
}

# Prints "FIRST LAST COUNT": the first and last sample at or above the speech threshold
# (0-based) and the number of samples.
speech_span() { # wav
    od -An -v -t d2 -j "$wav_header_bytes" -w"$bytes_per_sample" "$1" | awk -v threshold="$speech_threshold" '
        { level = $1 < 0 ? -$1 : $1
          if (level >= threshold) { if (first == "") first = NR - 1; last = NR - 1 } }
        END { if (first == "") exit 1; print first, last, NR }'
}

silence() { # samples
    head -c $(($1 * bytes_per_sample)) /dev/zero
}

little_endian() { # value byte_count
    local i escaped=""
    for ((i = 0; i < $2; i++)); do
        escaped+="$(printf '\\x%02x' $((($1 >> (8 * i)) & 255)))"
    done
    printf '%b' "$escaped"
}

# lame gets the joined samples as a WAV file: a lame built with libsndfile may misread raw input.
write_wav() { # pcm wav
    local data_bytes
    data_bytes=$(stat -c %s "$1")
    {
        printf 'RIFF'
        little_endian $((36 + data_bytes)) 4
        printf 'WAVEfmt '
        little_endian 16 4 # format chunk size
        little_endian 1 2  # PCM
        little_endian 1 2  # mono
        little_endian "$rate_hz" 4
        little_endian $((rate_hz * bytes_per_sample)) 4
        little_endian "$bytes_per_sample" 2 # bytes per frame
        little_endian $((bytes_per_sample * 8)) 2
        printf 'data'
        little_endian "$data_bytes" 4
        cat "$1"
    } >"$2"
}

samples_of_ms() { # ms
    echo $(($1 * rate_hz / 1000))
}

vtt_time() { # samples
    local ms=$((($1 * 1000 + rate_hz / 2) / rate_hz))
    printf '%02d:%02d:%02d.%03d' $((ms / 3600000)) $((ms / 60000 % 60)) $((ms / 1000 % 60)) $((ms % 1000))
}

write_audio() { # id title_en text_lines...
    local id="$1" title="$2" line pcm="$work_dir/speech.raw" text spoken piece first last count
    local cut_start cut_end
    local cue=0 position=0 pause kept_head kept_tail=0
    shift 2
    local -a texts=("$title")
    for line in "$@"; do
        mapfile -t -O "${#texts[@]}" texts < <(split_sentences "${line%%|*}")
    done
    : >"$pcm"
    {
        printf 'WEBVTT\n'
        for text in "${texts[@]}"; do
            cue=$((cue + 1))
            piece="$work_dir/$cue.wav"
            spoken="$text"
            # A title without a full stop would be read with a rising, unfinished tone.
            [[ $spoken =~ [.!?]$ ]] || spoken+="."
            printf '%s\n' "$spoken" | espeak-ng -v "$voice" -s "$words_per_minute" -w "$piece" --stdin
            check_wav "$piece"
            if ((cue == 1)); then
                rate_hz=$(wav_rate_hz "$piece")
                pause=$(samples_of_ms "$lead_in_ms")
            fi
            read -r first last count < <(speech_span "$piece") ||
                { echo "make-course: no speech in \"$text\"" >&2; exit 1; }
            cut_start=$((first - $(samples_of_ms "$edge_ms")))
            ((cut_start >= 0)) || cut_start=0
            cut_end=$((last + 1 + $(samples_of_ms "$edge_ms")))
            ((cut_end <= count)) || cut_end=$count
            # The pause runs from speech to speech, so the quiet edges kept count towards it.
            kept_head=$((first - cut_start))
            silence $((pause - kept_tail - kept_head)) >>"$pcm"
            position=$((position + pause - kept_tail - kept_head))
            dd if="$piece" iflag=skip_bytes,count_bytes status=none bs=64K \
                skip=$((wav_header_bytes + cut_start * bytes_per_sample)) \
                count=$(((cut_end - cut_start) * bytes_per_sample)) >>"$pcm"
            printf '\n%s --> %s\n%s\n' "$(vtt_time $((position + kept_head)))" \
                "$(vtt_time $((position + kept_head + last + 1 - first)))" "$(escape_html "$text")"
            position=$((position + cut_end - cut_start))
            kept_tail=$((cut_end - last - 1))
            pause=$(samples_of_ms "$sentence_gap_ms")
        done
    } >"$work_dir/$id.vtt"
    silence $(($(samples_of_ms "$tail_ms") - kept_tail)) >>"$pcm"
    position=$((position + $(samples_of_ms "$tail_ms") - kept_tail))
    # lame notes its encoder delay and padding in the first frame, and decoders that read the
    # note (GStreamer does) give back these samples at these times: the cues need no shift.
    write_wav "$pcm" "$work_dir/$id.wav"
    lame --quiet -V 6 -m m "$work_dir/$id.wav" "$course_dir/audios/$id.mp3"
    mv "$work_dir/$id.vtt" "$course_dir/audios/$id.vtt"
    echo "$id: ${#texts[@]} cues, $(vtt_time "$position")"
}

mkdir -p "$course_dir/articles" "$course_dir/audios"
work_dir="$(mktemp -d)"
trap 'rm -rf "$work_dir"' EXIT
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
