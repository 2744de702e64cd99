// A Qt plugin that someone put into the tree beside the program: an image reader for PNG, the kind
// the window loads its icon with. Loaded, it leaves a mark, the code of the tree having run.
#pragma once

#include <QImageIOPlugin>

class PlantedPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "planted_plugin.json")

 public:
  Capabilities capabilities(QIODevice*, const QByteArray&) const override { return {}; }
  QImageIOHandler* create(QIODevice*, const QByteArray&) const override { return nullptr; }
};
