/*
 * Builds a test program from a class with no test slots.
 */
#include <QtTest>
class Placeholder : public QObject { Q_OBJECT };
QTEST_MAIN(Placeholder)
#include "email_pdf_handler_test.moc"
