// A layout that places its items left to right and wraps them into rows, with
// one gap between items and between rows (Qt has none built in). The height
// follows the width, so it sits inside a vertically scrolling area.
#pragma once

#include <QLayout>
#include <QList>

namespace quindora {

class FlujoPOS : public QLayout {
public:
    explicit FlujoPOS(QWidget* parent = nullptr, int separacion = 8);
    ~FlujoPOS() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int indice) const override;
    QLayoutItem* takeAt(int indice) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int ancho) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int colocar(const QRect& rect, bool aplicar) const;
    QList<QLayoutItem*> _items;
    int _separacion;
};

}  // namespace quindora
