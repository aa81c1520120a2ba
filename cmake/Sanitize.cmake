# LOVIRAZS_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (the "asan" preset, folder build-asan). Any undefined behaviour stops the process, so that a
# finding fails its test instead of scrolling by in the log. -O0 -g1 keeps the build short on a
# small machine and the stacks readable; Firebird and Qt themselves are not instrumented.
option(LOVIRAZS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(LOVIRAZS_SANITIZE)
  set(_lovir_san -fsanitize=address,undefined)
  add_compile_options(${_lovir_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                      -O0 -g1)
  add_link_options(${_lovir_san})
endif()
