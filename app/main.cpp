#include "app/shell/Application.h"

int main(int argc, char** argv) { return vp::shell::runApplication(argc, argv); }
