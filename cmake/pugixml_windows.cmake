# pugixml for the Windows program: nothing links it yet.
add_library(vesk_pugixml INTERFACE)
