#!/usr/bin/env bash
# Draws the program's pictures (logo, speaker icons, the two panel headings) with ImageMagick.
# The results are committed; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")/.."
font=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc
regular=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
teal='#1f6f78'
light='#e8f3f1'

# Logo: bird-blue mark, product name and the program's name.
convert -size 236x31 xc:"$light" \
    -fill "$teal" -draw "circle 15,15 15,3" \
    -fill white -draw "polygon 8,17 15,9 24,13 17,15 20,22" \
    -font "$font" -pointsize 13 -fill "$teal" -annotate +32+14 'Kestrin Box' \
    -font "$regular" -pointsize 11 -fill '#35505a' -annotate +32+27 '澜雀听力训练器' \
    -font "$regular" -pointsize 9 -fill '#6b8790' -annotate +140+27 '听 · 读 · 复述' \
    data/libs/images/top-logo.gif

speaker() { # $1 file, then the extra drawing options
    local out=$1
    shift
    convert -size 16x15 xc:none -fill '#35505a' \
        -draw "rectangle 1,5 4,9" -draw "polygon 4,5 9,1 9,13 4,9" \
        -stroke '#35505a' -strokewidth 1.2 -fill none "$@" "$out"
}
speaker data/libs/images/sound_high.png -draw 'arc 7,4 13,10 -60,60' -draw 'arc 6,1 16,13 -60,60'
speaker data/libs/images/sound_none.png -stroke '#b03a2e' -draw 'line 11,5 15,9' -draw 'line 15,5 11,9'
cp data/libs/images/sound_high.png ui/images/speaker.png

heading() { # $1 file, $2 height, $3 text
    convert -size 226x"$2" gradient:"$teal"-'#2d8c8f' \
        -font "$font" -pointsize 12 -fill white -gravity west -annotate +10+0 "$3" "$1"
}
heading ui/images/title-strip.png 24 '课程目录'
heading ui/images/news-heading.png 25 '澜雀快讯'

# The desktop icon at the sizes the icon theme looks for, from the same shapes as
# data/desktop/icons/scalable/com.kestrinbox.KestrinBox.svg (a 26-unit square around the
# disc's centre). Drawn at four times the size and scaled down, so the edges come out smooth.
# The 64 px one is older and kept as it is.
icon() { # $1 size in px
    local supersampled=$(($1 * 4))
    local centre scale
    centre=$(awk -v s="$supersampled" 'BEGIN { print (s - 1) / 2 }')
    scale=$(awk -v s="$supersampled" 'BEGIN { print s / 26 }')
    convert -size "${supersampled}x${supersampled}" xc:none \
        -draw "translate $centre,$centre scale $scale,$scale fill '$teal' circle 0,0 0,-12
               fill white polygon -7,2 0,-6 9,-2 2,0 5,7" \
        -resize "$1x$1" -depth 8 -strip "data/desktop/icons/$1x$1/com.kestrinbox.KestrinBox.png"
}
icon 128
icon 256
