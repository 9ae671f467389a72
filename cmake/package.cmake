# The Debian package: `cpack -G DEB` in a build folder (scripts/package.sh builds one
# with the prefix /usr and checks it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvalo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Corvalo developers")
set(CPACK_PACKAGE_CONTACT "Corvalo developers <corvalo-devel@corvalo.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive trainer for feed-forward neural networks")
set(CPACK_PACKAGE_DESCRIPTION
  "Corvalo trains layered feed-forward neural networks: describe a network
with up to five hidden layers, load a plain-text training file, pick a
method (online or batch backpropagation, Delta-Bar-Delta, RPROP,
QuickProp) and train while the main window shows the errors, a live plot
draws them against the epoch and the network view colours every
connection by its weight. corvalo-train trains the same network files
from the command line.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt draws empty boxes without fonts; the dialogs ask for DejaVu Sans.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
