function(orvlib_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wcast-align -Wnull-dereference -Wimplicit-fallthrough -Wformat=2)
  if(ORVLIB_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The lock annotations of src/platform/win/thread_annotations.h, checked in the library's
# layers only.
if(ORVLIB_THREAD_SAFETY AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORVLIB_THREAD_SAFETY needs clang (CXX=clang++)")
endif()
function(orvlib_thread_safety target)
  if(ORVLIB_THREAD_SAFETY)
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
endfunction()
