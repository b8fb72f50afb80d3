if(ORVLIB_SANITIZE)
  add_compile_options(-fsanitize=${ORVLIB_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ORVLIB_SANITIZE})
endif()
