// Compiled with the core library's include path by the test core_has_no_widgets, which passes
// only when the build stops here: the core library cannot reach a widget header.
#include <QtWidgets/QWidget>

int main()
{
    return 0;
}
