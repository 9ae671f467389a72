#pragma once
// The program icon and the toolbar images: the program's own from the compiled-in
// resources, the standard ones (new, open, save, help) from the desktop theme or style.
#include <QIcon>

class QStyle;

namespace corvalo {

QIcon programIcon();
// Image 0..14 of the standard set, or 15..18 of the program's own.
QIcon toolbarImage(int image, QStyle* style);

}  // namespace corvalo
