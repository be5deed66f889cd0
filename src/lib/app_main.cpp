/*
 * Starts the windowed application, passing it the shared setup routine.
 */
#include "lib/setup.h"
#include "window/application.h"

int main(int argc, char** argv) {
  return kavri::run_application(argc, argv, kavri::run_application_setup);
}
