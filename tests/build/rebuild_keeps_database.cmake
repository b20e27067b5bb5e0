# A rebuild after a change to the store (mkdb relinked) keeps the program
# folder's Kestrava.mdb as it is: a row added to it survives the rebuild.
#   cmake -DBUILD_DIR=<build> -DDB=<bin>/Kestrava.mdb -DMKDB=<mkdb> -DWORK=<dir> -P rebuild_keeps_database.cmake
set(key "PRAGMA key='wqpz@4816';\n")
set(marker "kept across a rebuild ${CMAKE_CURRENT_LIST_FILE}")
file(MAKE_DIRECTORY ${WORK})

function(build)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target default_db
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building default_db failed:\n${out}")
  endif()
endfunction()

function(sql script result)
  file(WRITE ${WORK}/script.sql "${key}${script}")
  execute_process(COMMAND sqlcipher ${DB} INPUT_FILE ${WORK}/script.sql
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "sqlcipher: ${err}")
  endif()
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS ${DB})
  build()
endif()
sql("DELETE FROM LOGFILES WHERE EVENT='${marker}';INSERT INTO LOGFILES(EVENT) VALUES('${marker}');" ignored)
# what a change to any store file does to the rule: its tool is newer than the file
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
execute_process(COMMAND ${CMAKE_COMMAND} -E touch ${MKDB})
build()
sql("SELECT count(*) FROM LOGFILES WHERE EVENT='${marker}';DELETE FROM LOGFILES WHERE EVENT='${marker}';" found)
string(STRIP "${found}" found)
if(NOT found STREQUAL "1")
  message(FATAL_ERROR "the rebuild replaced ${DB}: the added row is gone (${found})")
endif()
