# Puts an empty Config.db beside the program when none is there; an existing one is kept.
if(NOT EXISTS "${DB}")
  execute_process(COMMAND sqlite3 "${DB}" ".read ${SQL}" RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "No se pudo crear ${DB}")
  endif()
endif()
