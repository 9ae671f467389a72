/*
 * Supplies the program icon and maps toolbar image numbers to icons. Standard images come from the
 * desktop theme with the style's icon as fallback, the program's own from resources.
 */
#include "ui/platform/qt/images.h"

#include <QStyle>

namespace corvalo {

QIcon programIcon() { return QIcon(":/corvalo/icons/orv32.png"); }

QIcon toolbarImage(int image, QStyle* style) {
  switch (image) {
    // The fallback is fetched even when the theme has the icon, so style must not be null.
    case 6: return QIcon::fromTheme("document-new", style->standardIcon(QStyle::SP_FileIcon));
    case 7: return QIcon::fromTheme("document-open", style->standardIcon(QStyle::SP_DialogOpenButton));
    case 8: return QIcon::fromTheme("document-save", style->standardIcon(QStyle::SP_DialogSaveButton));
    case 11:
      // The classic style's dialog-help image is a red cross; its question bubble reads
      // as help.
      return QIcon::fromTheme("help-contents", style->standardIcon(QStyle::SP_MessageBoxQuestion));
    case 15: return QIcon(":/corvalo/icons/error_plot.png");
    case 16: return QIcon(":/corvalo/icons/network.png");
    case 17: return QIcon(":/corvalo/icons/train.png");
    case 18: return QIcon(":/corvalo/icons/stop.png");
    // Numbers without a case, such as 0, get the plain file icon.
    default: return style->standardIcon(QStyle::SP_FileIcon);
  }
}

}  // namespace corvalo
