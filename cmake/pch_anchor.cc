// The one source of the precompiled-header targets: it only gives CMake a
// translation unit to build each shared header with.
