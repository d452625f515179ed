# Settings records generated from schema files (src/config/generator/settings_gen.py).
#
# mirn_generate_settings(<out_var> OUTPUT_DIR <dir>/generated_settings SCHEMAS <files>...
#                        [IMPORT_DIRS <folders>...])
# Generates <name>.h and <name>.cpp per schema file into OUTPUT_DIR (whose parent goes on the
# include path: code includes "generated_settings/<name>.h") and puts the sources into
# <out_var>. IMPORT_DIRS holds further schemas that the given ones import but that are
# generated elsewhere. Unchanged outputs keep their time stamps, so a schema edit recompiles
# only the sources whose text changed.

set(MIRN_SETTINGS_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/generator/settings_gen.py CACHE INTERNAL "")

function(mirn_generate_settings out_var)
    cmake_parse_arguments(A "" "OUTPUT_DIR" "SCHEMAS;IMPORT_DIRS" ${ARGN})
    set(outputs)
    foreach(schema IN LISTS A_SCHEMAS)
        get_filename_component(name ${schema} NAME_WE)
        list(APPEND outputs ${A_OUTPUT_DIR}/${name}.h ${A_OUTPUT_DIR}/${name}.cpp)
    endforeach()
    set(import_args)
    set(imported)
    foreach(dir IN LISTS A_IMPORT_DIRS)
        list(APPEND import_args --import-path ${dir})
        file(GLOB found CONFIGURE_DEPENDS ${dir}/*.schema)
        list(APPEND imported ${found})
    endforeach()
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND ${Python3_EXECUTABLE} ${MIRN_SETTINGS_GENERATOR} --out ${A_OUTPUT_DIR}
                --source-root ${PROJECT_SOURCE_DIR} ${import_args} ${A_SCHEMAS}
        DEPENDS ${MIRN_SETTINGS_GENERATOR} ${A_SCHEMAS} ${imported}
        COMMENT "Generating settings records in ${A_OUTPUT_DIR}"
        VERBATIM)
    set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
