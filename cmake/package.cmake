# The Debian package: `cpack -G DEB` in a build folder (scripts/package.sh builds one
# with the prefix /usr and checks it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvalo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Corvalo developers")
set(CPACK_PACKAGE_CONTACT "Corvalo developers <corvalo-devel@corvalo.org>")
# Two packages from the install components: corvalo (the programs) and libcorvalo-dev
# (the core library, cmake/core_package.cmake). Each description's first line is its
# summary.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs dev)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME corvalo)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
  "interactive trainer for feed-forward neural networks
Corvalo trains layered feed-forward neural networks: describe a network
with up to five hidden layers, load a plain-text training file, pick a
method (online or batch backpropagation, Delta-Bar-Delta, RPROP,
QuickProp) and train while the main window shows the errors, a live plot
draws them against the epoch and the network view colours every
connection by its weight. corvalo-train trains the same network files
from the command line.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libcorvalo-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Corvalo's network core as a C++ library
The network engine, the training run and the readers and writers of
Corvalo's network, pattern and weights files as static libraries with
their headers and a CMake package: find_package(Corvalo) and link
Corvalo::core. The libraries are those of the 32-bit profile (Corvalo32).
An example program is in /usr/share/doc/libcorvalo-dev/examples.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt draws empty boxes without fonts; the dialogs ask for DejaVu Sans.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "fonts-dejavu-core")
# What a program linking the core's static libraries links besides (the CMake package
# finds them).
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libprotobuf-dev, libonnx-dev, libcsv-dev, nlohmann-json3-dev")
# The Python package, where the module is built.
if(CORVALO_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-corvalo)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.11~), python3 (<< 3.12), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-sklearn")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "Corvalo's network engine for Python and scikit-learn
The corvalo module trains Corvalo's layered feed-forward networks on numpy
arrays (online and batch backpropagation, Delta-Bar-Delta, RPROP,
QuickProp), reads and writes its network and weights files and exports
ONNX and C. corvalo.sklearn has a classifier and a regressor for
scikit-learn pipelines and grid searches.")
endif()
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
