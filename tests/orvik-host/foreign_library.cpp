// A shared library that is not a plug-in of the host: it loads fine but registers no class.
extern "C" int orvik_host_app_foreign_answer() { return 42; }
