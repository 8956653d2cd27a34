# The same commit built twice gives the same bytes. The PE linker stamps every
# DLL and executable with the time of the link unless told not to; the ELF
# linker does not, and its build id is a hash of the contents.
if(MINGW)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
