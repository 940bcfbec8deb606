#pragma once
// The site view's dialog template without any behaviour: it handles no
// command, so every site command stays disabled.

#include <QWidget>

namespace tavrel {

class PlaceholderClient : public QWidget {
    Q_OBJECT
  public:
    explicit PlaceholderClient(QWidget* parent = nullptr);
};

}  // namespace tavrel
