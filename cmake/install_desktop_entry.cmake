# Runs at install time: writes the desktop entry with Exec naming the
# installed program under the prefix of this installation (cmake --install
# --prefix P, or the package's /usr), inside DESTDIR when one is set.
# QM_DESKTOP_TEMPLATE names the entry's template.
file(READ "${QM_DESKTOP_TEMPLATE}" entry)
set(program "${CMAKE_INSTALL_PREFIX}/bin/quillmate")
# A literal % is %%. The program is quoted only when its path holds a
# character an Exec argument may not hold bare (xdg-open without a known
# desktop cannot start a quoted first word); inside double quotes a
# backslash, ", ` and $ take a backslash (itself escaped in the value).
string(REGEX MATCH "[ \t\"'\\><~|&;$*?#()`]" reserved "${program}")
string(REPLACE "%" "%%" program "${program}")
if(reserved)
  string(REPLACE "\\" "\\\\\\\\" program "${program}")
  string(REPLACE "\"" "\\\\\"" program "${program}")
  string(REPLACE "`" "\\\\`" program "${program}")
  string(REPLACE "$" "\\\\$" program "${program}")
  set(program "\"${program}\"")
endif()
string(REPLACE "@QUILLMATE_EXEC@" "${program}" entry "${entry}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/quillmate.desktop")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${entry}")
