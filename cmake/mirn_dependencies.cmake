# Third-party libraries, all from Debian's packages (scripts/deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
if(MIRN_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(MIRN_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()

# OpenGL 4.5 core loader, generated offline by Debian's glad 2 at build time.
find_program(GLAD_PROGRAM glad REQUIRED)
set(MIRN_GLAD_DIR ${CMAKE_BINARY_DIR}/generated/glad)
set(MIRN_GLAD_EXTENSIONS
    GL_KHR_debug,GL_ARB_bindless_texture,GL_EXT_memory_object,GL_EXT_memory_object_fd,GL_EXT_semaphore,GL_EXT_semaphore_fd,GL_EXT_texture_filter_anisotropic,GL_ARB_texture_filter_anisotropic,GL_NVX_gpu_memory_info,GL_ATI_meminfo,GL_ARB_shader_draw_parameters)
add_custom_command(
    OUTPUT ${MIRN_GLAD_DIR}/src/gl.c ${MIRN_GLAD_DIR}/include/glad/gl.h
    COMMAND ${GLAD_PROGRAM} --quiet --reproducible --api gl:core=4.5 --extensions ${MIRN_GLAD_EXTENSIONS}
            --out-path ${MIRN_GLAD_DIR} c
    COMMENT "Generating the OpenGL loader")
add_library(mirn_glad STATIC ${MIRN_GLAD_DIR}/src/gl.c)
target_include_directories(mirn_glad SYSTEM PUBLIC ${MIRN_GLAD_DIR}/include)

pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)

# stb_image from Debian's libstb (headers under /usr/include/stb, the compiled libstb).
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

# LZ4 block codec of the com-channel payloads.
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
