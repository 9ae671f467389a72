# The Corvalo core for find_package(Corvalo): the target Corvalo::core (static
# libraries of the Corvalo32 profile, headers included as "core/...").
include(CMakeFindDependencyMacro)
# What the static libraries need at link time. libcsv has no CMake file of its own:
# the find module comes with this package.
set(_corvalo_module_path ${CMAKE_MODULE_PATH})
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
find_dependency(Threads)
find_dependency(Protobuf)
find_dependency(ONNX)
find_dependency(CSV)
find_dependency(nlohmann_json 3)  # the report's JSON (core/report/report_json.h)
set(CMAKE_MODULE_PATH ${_corvalo_module_path})
unset(_corvalo_module_path)

include(${CMAKE_CURRENT_LIST_DIR}/CorvaloTargets.cmake)
