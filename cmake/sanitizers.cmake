if(KESTROVAN_SANITIZE)
  # Applied globally so every object, test and tool of the build shares one runtime.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
