# Turns a plain 24-bit TGA picture (top row first) into a C header that holds its pixels:
#   cmake -DINPUT=picture.tga -DOUTPUT=header.h -DPREFIX=NAME -DARRAY=name -P picture_header.cmake
# The header defines PREFIX_WIDTH and PREFIX_HEIGHT and the array ARRAY of width x height x 3 bytes,
# red, green, blue, top row first. Any other kind of TGA is refused with a message naming the file.
foreach(variable INPUT OUTPUT PREFIX ARRAY)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "picture_header.cmake needs -D${variable}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(size LESS 18)
  message(FATAL_ERROR "${INPUT}: ${size} bytes, shorter than a TGA header")
endif()

# one byte, or a little-endian 16-bit number, of the header
function(picture_byte offset out)
  math(EXPR at "${offset} * 2")
  string(SUBSTRING "${hex}" ${at} 2 byte)
  math(EXPR value "0x${byte}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()
function(picture_word offset out)
  picture_byte(${offset} low)
  math(EXPR next "${offset} + 1")
  picture_byte(${next} high)
  math(EXPR value "${low} + ${high} * 256")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

picture_byte(0 id_length)
picture_byte(1 colour_map)
picture_byte(2 image_type)
picture_word(12 width)
picture_word(14 height)
picture_byte(16 depth)
picture_byte(17 descriptor)
math(EXPR top_first "${descriptor} & 0x20")
math(EXPR alpha_bits "${descriptor} & 0x0F")
if(NOT colour_map EQUAL 0 OR NOT image_type EQUAL 2 OR NOT depth EQUAL 24 OR NOT alpha_bits EQUAL 0
   OR top_first EQUAL 0)
  message(FATAL_ERROR "${INPUT}: not a plain 24-bit TGA stored top row first (type ${image_type}, "
    "${depth} bits, descriptor ${descriptor}, colour map ${colour_map})")
endif()
if(width LESS 1 OR height LESS 1)
  message(FATAL_ERROR "${INPUT}: no pixels (${width} x ${height})")
endif()
math(EXPR start "18 + ${id_length}")
math(EXPR length "${width} * ${height} * 3")
math(EXPR needed "${start} + ${length}")
if(size LESS needed)
  message(FATAL_ERROR "${INPUT}: ${size} bytes, ${needed} needed for ${width} x ${height} pixels")
endif()

math(EXPR hex_start "${start} * 2")
math(EXPR hex_length "${length} * 2")
string(SUBSTRING "${hex}" ${hex_start} ${hex_length} pixels)
# TGA stores blue, green, red: each pixel turned round, then eight pixels to a line (CMake's
# expressions have no counted repeats, so the line's pattern is spelt out)
string(REGEX REPLACE "(..)(..)(..)" "0x\\3,0x\\2,0x\\1," pixels "${pixels}")
string(REPEAT "0x..," 24 line)
string(REGEX REPLACE "(${line})" "\\1\n    " pixels "${pixels}")
string(REGEX REPLACE "\n    $" "" pixels "${pixels}")

get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Made at build time from ${source_name} (cmake/picture_header.cmake); do not edit.\n"
  "// ${width} x ${height} pixels, 24-bit, three bytes (red, green, blue) per pixel, top row first.\n"
  "#pragma once\n\n"
  "#define ${PREFIX}_WIDTH ${width}\n"
  "#define ${PREFIX}_HEIGHT ${height}\n\n"
  "static const unsigned char ${ARRAY}[${PREFIX}_WIDTH * ${PREFIX}_HEIGHT * 3] = {\n"
  "    ${pixels}\n"
  "};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
