// Must not compile in the audio or content layer.
#include <QtWidgets/QWidget>
