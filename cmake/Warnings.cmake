function(orvlib_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wcast-align -Wnull-dereference -Wimplicit-fallthrough -Wformat=2)
  if(ORVLIB_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
