#!/usr/bin/env bash
# Runs a Windows program under wine as if it were a Linux one: keylume.exe in place of the Linux
# program (for the scenario runner, tests/e2e/run_scenario.sh, and the screenshots) and the
# build's own tools. The same arguments, exit code and output; TERM, INT, HUP and QUIT reach the
# program as one Ctrl+C each, the console control event a Windows program gets (wine turns SIGINT
# into it); after KEYLUME_WINE_TIMEOUT seconds (300) it is ended and the exit code is 124. Paths
# the program writes into its --trace file are the Windows names of the same files
# ("Z:\tmp\x\data\macro.xml" for /tmp/x/data/macro.xml); they are written back as the Linux
# names, so that the traces compare with the Linux program's; with KEYLUME_WINE_LINUX_OUTPUT=1 so
# is the program's output, its CRLF line ends written as LF (keylumectl.exe in the scenarios).
# Qt's variables are handed over as WINEQT_* (wine drops QT_*); the platform is offscreen unless
# WINEQT_QPA_PLATFORM says otherwise.
# Usage: scripts/win/wine-exec.sh PROGRAM.exe [ARGS...]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/wine-env.sh"

# The caller's signals must reach this process itself, and a shell started in the background
# cannot catch INT or QUIT: perl carries on from here.
exec perl -e '
use strict;
use warnings;
use File::Temp qw(tempfile);
my ($limit, $linuxOutput, @command) = @ARGV;
sub linuxNames { s{Z:\\([^\s"]*)}{my $p = $1; $p =~ tr{\\}{/}; "/$p"}ge for @_ }
my $trace;
for my $i (1 .. $#command - 1) { $trace = $command[$i + 1] if $command[$i] eq "--trace" }
# Into files, not the caller s pipes: wine s service processes inherit the output and outlive
# the program, so a reader of a pipe would wait for them.
my ($outFh, $out) = tempfile(UNLINK => 1);
my ($errFh, $err) = tempfile(UNLINK => 1);
my $pid = fork() // die "wine-exec: fork: $!\n";
if ($pid == 0) {
    $SIG{$_} = "DEFAULT" for qw(INT QUIT);
    open(STDOUT, ">&", $outFh) or die;
    open(STDERR, ">&", $errFh) or die;
    exec("wine", @command) or exit 127;
}
# Each stop signal becomes one Ctrl+C, sent to the program alone: a second one ends a Windows
# program at once, and a time-out helper in between would also send it to the process group.
$SIG{$_} = sub { kill("INT", $pid) } for qw(TERM INT HUP QUIT);
my $timedOut = 0;
$SIG{ALRM} = sub {
    kill($timedOut ? "KILL" : "TERM", $pid);
    $timedOut = 1;
    alarm(10);
};
alarm($limit);
my $done;
do { $done = waitpid($pid, 0) } until $done == $pid;
my $status = $?;
alarm(0);
for ([$out, \*STDOUT], [$err, \*STDERR]) {
    my ($file, $to) = @$_;
    open(my $in, "<", $file) or next;
    my @lines = <$in>;
    if ($linuxOutput) {
        linuxNames(@lines);
        s/\r\n\z/\n/ for @lines;
    }
    print {$to} @lines;
}
if (defined $trace && open(my $in, "<", $trace)) {
    my @lines = <$in>;
    close($in);
    linuxNames(@lines);
    my $rewrite;
    print {$rewrite} @lines if open($rewrite, ">", $trace);
}
if ($timedOut) {
    print STDERR "wine-exec: $command[0] did not finish within $limit s\n";
    exit(124);
}
exit($status & 127 ? 128 + ($status & 127) : $status >> 8);
' "${KEYLUME_WINE_TIMEOUT:-300}" "${KEYLUME_WINE_LINUX_OUTPUT:-0}" "$@"
