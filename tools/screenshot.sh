#!/usr/bin/env bash
# Remakes the screenshots in docs/screenshots on a virtual display:
#   main-window.png  the window at start, before any catalogue has come in
#   catalogue.png    the sample course loaded from the demo content server
#   article.png      an article opened, its download offered
#   download.png     that download in progress
#   practice.png     the audio playing with A marked, and the practice menu open
#   shadowing.png    shadowing: the sentence just heard marked in the page, the player waiting
#   dictation.png    dictation: the text hidden and an answer marked word by word
#   transcript.png   the sentence list beside the article: a sentence starred, the spoken one chosen
#   local-audio.png  the same audio opened as a local file: the list in the page's place
#   draft.png        a real recording without text: the speech recogniser's draft in the list
#   training.png     training mode on that recording
#   record.png       the practice record over the window
#   offline.png      the next start without the server: the kept catalogue, downloads marked
#   podcast.png      a course folder and a podcast feed beside the server, an episode open
#   sources.png      the settings page of the course sources
#   card.png         the back of a sentence card as written to an .apkg: the sentence, the
#                    dictation answer marked, the source (drawn from the package, as no Anki is here)
#   cards-settings.png  the settings page for Anki cards
set -euo pipefail
cd "$(dirname "$0")/.."
out=docs/screenshots
tools/setup.sh >/dev/null
cmake --build build --target screenshot-tour >/dev/null
mkdir -p "$out"
work=$(mktemp -d -t kestrin-shots.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

display=":$(( 90 + RANDOM % 100 ))"
Xvfb "$display" -screen 0 1024x700x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
export DISPLAY=$display
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

# The start state: a server that never answers (a closed local port) keeps the tree loading.
build/bin/kestrin-box --server http://127.0.0.1:9 --data-dir "$work/start" >/dev/null 2>&1 &
pids+=($!)
sleep 6
# Without a window manager the window has no frame; it sits centred on the screen.
import -window root -crop 794x580+115+60 +repage "$out/main-window.png"
kill "${pids[-1]}"
echo "wrote $out/main-window.png"

# Data folders of its own, so no cached page or audio spoils the tour.
# The server's course is a copy, so that a podcast feed naming this server can be put in it.
cp -r demo/course "$work/course"
build/bin/kestrin-content-server --root "$work/course" --port 0 --throttle 30000 >"$work/server.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do grep -q '^listening on ' "$work/server.out" && break; sleep 0.1; done
address=$(sed -n 's/^listening on //p' "$work/server.out")
build/bin/screenshot-tour "$address" "$work/user" "$out"

# The next start without the server: the kept catalogue with the downloaded article marked,
# and that article open again.
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null || true
build/bin/kestrin-box --server "$address" --data-dir "$work/user" >/dev/null 2>&1 &
pids+=($!)
sleep 8
import -window root -crop 794x580+115+60 +repage "$out/offline.png"
kill "${pids[-1]}"
echo "wrote $out/offline.png"

# The course sources: the server again, the sample course as a folder, and a podcast feed of
# two of the course's recordings, served by the same server.
build/bin/kestrin-content-server --root "$work/course" --port 0 >"$work/server2.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do grep -q '^listening on ' "$work/server2.out" && break; sleep 0.1; done
address=$(sed -n 's/^listening on //p' "$work/server2.out")
cat >"$work/course/files/podcast.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:podcast="https://podcastindex.org/namespace/1.0">
<channel>
  <title>Kestrin Listening Podcast</title>
  <item>
    <title>Meeting a new classmate</title>
    <guid>kestrin-podcast-2</guid>
    <pubDate>Sat, 12 Dec 2026 08:00:00 +0800</pubDate>
    <description><![CDATA[<p>Two students meet on the first day of class. Listen for how they
      introduce themselves, then practise sentence by sentence.</p>]]></description>
    <enclosure url="$address/audios/daily-greet-1.mp3" type="audio/mpeg"/>
    <podcast:transcript url="$address/audios/daily-greet-1.vtt" type="text/vtt"/>
  </item>
  <item>
    <title>Introducing a friend</title>
    <guid>kestrin-podcast-1</guid>
    <pubDate>Sat, 5 Dec 2026 08:00:00 +0800</pubDate>
    <description><![CDATA[<p>How to introduce one friend to another.</p>]]></description>
    <enclosure url="$address/audios/daily-greet-2.mp3" type="audio/mpeg"/>
    <podcast:transcript url="$address/audios/daily-greet-2.vtt" type="text/vtt"/>
  </item>
</channel>
</rss>
EOF
build/bin/screenshot-tour --sources "$address" "$work/sources" "$out" "$address/files/podcast.xml" "$PWD/demo/course"

# Sentence cards from the sample course as a folder: two stars exported as an .apkg, the back of
# one card drawn from what was written, and the settings page for cards.
build/bin/screenshot-tour --cards "$address" "$work/cards" "$out" "$PWD/demo/course"
