/*
 * Fills a list with finding texts that arrive already worded and sorted; they are taken once, at
 * construction, so newer findings need a new window.
 */
#include "frmfilecheck.h"
#include "ui_frmfilecheck.h"

#include "defaultbutton.h"
#include "fixedwindow.h"

FrmFileCheck::FrmFileCheck(const QStringList &findings, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::frmFileCheck>())
{
    ui->setupUi(this);
    ui->lstFindings->addItems(findings);
    ui->lstFindings->setCurrentRow(0);
    makeDefaultButton(ui->cmdClose);
    makeEscapeKey(this, [this] { close(); });
    connect(ui->cmdClose, &QPushButton::clicked, this, &QWidget::close);
    makeFixedWindow(this);
}

FrmFileCheck::~FrmFileCheck() = default;
