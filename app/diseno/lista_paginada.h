// Pieces shared by the refreshable list dialogs (suspended sales, salon
// services, pending items): a loading bar, the scrolled rows with their
// Anterior/Siguiente pager, and the frame whose secondary action reloads.
#pragma once

#include "diseno_pos_modal.h"

#include <QList>
#include <QString>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace quindora {

// A thin busy bar, shown while a page loads.
QProgressBar* barraCarga(QWidget* padre);

struct ListaPaginada {
    QWidget* lista = nullptr;
    QVBoxLayout* cajaLista = nullptr;
    QToolButton* anterior = nullptr;
    QLabel* numeroPagina = nullptr;
    QToolButton* siguiente = nullptr;
};

// Adds the scrolled rows and, under them, the pager to `caja` of `cuerpo`.
ListaPaginada listaPaginada(QWidget* cuerpo, QVBoxLayout* caja);

// Takes every row out; the widgets go later, one of them may be in its own click.
void vaciarLista(QVBoxLayout* cajaLista);

// The row buttons of the list, in order (none without a list).
QList<QPushButton*> botonesDeLista(const QVBoxLayout* cajaLista);

// The dialog's frame: Cancelar closes it, the secondary "Actualizar" reloads.
ModalPOS* modalActualizable(const QString& titulo, const QString& subtitulo, QWidget* contenido,
                            std::function<void()> alCerrar, std::function<void()> alActualizar);

}  // namespace quindora
