#pragma once
#error "Qt Widgets is off limits in the common, content and audio layers: move widget code to ui/"
