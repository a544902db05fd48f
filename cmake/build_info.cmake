# Run at build time (cmake -P): writes OUT with the build time (RFC 1123 with
# a numeric zone) and the commit of the source tree, and the embedded version
# text from VERSION_FILE. The file is rewritten only when its content changes.
string(TIMESTAMP build_time "%a, %d %b %Y %H:%M:%S +0000" UTC)
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
file(READ "${VERSION_FILE}" version_text)
set(content "// Generated at build time; do not edit.
#include \"main/build_info.h\"

namespace vmwp::main {
const char* const kBuildTime = \"${build_time}\";
const char* const kBuildCommit = \"${commit}\";
const char* const kVersionText = R\"vmwp(${version_text})vmwp\";
}  // namespace vmwp::main
")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
