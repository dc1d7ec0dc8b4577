// trv_report.h - the RTF report of a finished run ("-rtf").
#ifndef TRV_REPORT_H
#define TRV_REPORT_H

// Writes <input>.rtf beside the output alignment <input>.cma that the run
// has just written: the report object reads that file back under the fixed
// options of the program's report (standard alignment only, 7-point type,
// 11 x 17 portrait pages, six highlighted columns, quiet) and writes the
// document. A fatal error of the report (its message written; a failed
// write of the document is one) removes <input>.rtf when it is a regular
// file (a folder, link or device of that name is left alone), writes
// "<input>.rtf: no report written" on the standard error, and the call
// returns: the run goes on. Runs in the calling thread; call
// it after every worker has ended (it sets the fatal-error handler for its
// duration).
void PutRtfReportTarvo(const char *program, const char *input);

#endif
