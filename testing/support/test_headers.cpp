// The source that the test programs' shared precompiled header is built with (CMakeLists.txt).
