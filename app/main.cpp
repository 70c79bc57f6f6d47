#include "app/main.h"

#include "toolkit/app_root.h"

#include <QWidget>

namespace mivra {

void main() {
  tk::AppConfig config;
  config.home = [] { return new QWidget; };
  tk::runApp(config);
}

}  // namespace mivra

void mivra_app_main() { mivra::main(); }
