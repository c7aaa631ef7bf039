# cmake -DNM=<nm> -DDLLTOOL=<dlltool> -DARCHIVE=<library> -DOUTPUT=<import library> -P this file
# An import library of python311.dll with exactly the names that the objects of ARCHIVE import
# from it: every Py* and _Py* name they leave undefined, reached through __imp_ or, for a
# function whose address sits in static data, by its own name.
execute_process(COMMAND ${NM} -u ${ARCHIVE} OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "U (__imp_)?_?_?Py[A-Za-z0-9_]*" imports "${undefined}")
list(TRANSFORM imports REPLACE "^U (__imp_)?" "")
list(REMOVE_DUPLICATES imports)
list(SORT imports)
list(JOIN imports "\n" names)
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(WRITE ${folder}/python311.def "LIBRARY python311.dll\nEXPORTS\n${names}\n")
execute_process(COMMAND ${DLLTOOL} -d ${folder}/python311.def -D python311.dll -l ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
