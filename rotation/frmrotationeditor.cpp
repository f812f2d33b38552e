/*
 * Sets up the form, names its two lists for assistive tools and gives the window its fixed size.
 */
#include "frmrotationeditor.h"
#include "ui_frmrotationeditor.h"

#include "fixedwindow.h"

FrmRotationEditor::FrmRotationEditor(Runtime &, QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::frmRotationEditor>())
{
    ui->setupUi(this);
    ui->lstAvailMaps->setAccessibleName(tr("Available maps"));
    ui->lstCurrRot->setAccessibleName(tr("Current rotation"));
    makeFixedWindow(this);
    connect(ui->cmdExit, &QPushButton::clicked, this, &QWidget::close);
}

// Defined here because unique_ptr needs the form's complete class to delete it.
FrmRotationEditor::~FrmRotationEditor() = default;
