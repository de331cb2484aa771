# Included from CMakeLists.txt once the engine layer exists.
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(QCoro6 REQUIRED COMPONENTS Core)

add_library(lumi_auth_channels STATIC src/firebase_channels.cpp)
target_include_directories(lumi_auth_channels PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(lumi_auth_channels PUBLIC lumi::engine_codec)

# The host's Firebase core and authentication plugins.
add_library(lumi_auth_plugins STATIC src/firebase_plugins.cpp)
target_include_directories(lumi_auth_plugins PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(lumi_auth_plugins PUBLIC lumi::engine PRIVATE lumi::auth lumi_auth_channels)
add_library(lumi::auth_plugins ALIAS lumi_auth_plugins)

# The application's client.
add_library(lumi_firebase_auth_client STATIC src/firebase_auth.cpp include/auth/firebase_auth.h)
set_target_properties(lumi_firebase_auth_client PROPERTIES AUTOMOC ON)
target_link_libraries(lumi_firebase_auth_client
    PUBLIC lumi::engine Qt6::Core QCoro6::Core
    PRIVATE lumi_auth_channels lumi::build_settings)
add_library(lumi::firebase_auth_client ALIAS lumi_firebase_auth_client)
