# Writes OUT, a header with one byte array per file of FILES ('|'-separated);
# run by hlx_embed_files.
string(REPLACE "|" ";" files "${FILES}")
set(text "// Generated from the files it names; edit those, not this.\n#pragma once\n\n")
foreach(f ${files})
  get_filename_component(name ${f} NAME)
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" stem "${name}")
  file(READ ${f} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "// ${name}\ninline constexpr unsigned char hlx_file_${stem}[] = {\n    ${bytes}\n};\n\n")
endforeach()
file(WRITE ${OUT} "${text}")
