# Turns config/bimo-hit-area.json into a header of constants, so the program
# carries the mascot's hit area in itself. The data file stays the one
# source: the overlay page's tests read the same file, and an edit of it
# re-runs this step.
function(tovik_generate_hit_area json_file template out_header)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${json_file} ${template})
  file(READ ${json_file} doc)

  # Reads one number of the document, or stops the configuration.
  macro(hit_area_number out)
    string(JSON kind ERROR_VARIABLE json_error TYPE "${doc}" ${ARGN})
    if(json_error OR NOT kind STREQUAL "NUMBER")
      message(FATAL_ERROR "${json_file}: ${ARGN} must be a number ${json_error}")
    endif()
    string(JSON ${out} GET "${doc}" ${ARGN})
  endmacro()

  hit_area_number(BOX_WIDTH box width)
  hit_area_number(BOX_HEIGHT box height)
  hit_area_number(BOX_RIGHT_INSET box rightInset)
  hit_area_number(BOX_BOTTOM_OVERHANG box bottomOverhang)

  string(JSON band_count ERROR_VARIABLE json_error LENGTH "${doc}" bands)
  if(json_error OR band_count EQUAL 0)
    message(FATAL_ERROR "${json_file}: bands must be a non-empty list ${json_error}")
  endif()
  math(EXPR last_band "${band_count} - 1")
  set(BANDS "")
  foreach(i RANGE ${last_band})
    hit_area_number(rows bands ${i} rowsBelow)
    hit_area_number(left bands ${i} left)
    hit_area_number(right bands ${i} right)
    string(APPEND BANDS "    Band{${rows}, ${left}, ${right}},\n")
  endforeach()
  set(BAND_COUNT ${band_count})
  configure_file(${template} ${out_header} @ONLY)
endfunction()
