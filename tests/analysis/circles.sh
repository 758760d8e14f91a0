#!/bin/sh
# Include circles inside a folder as a check of the build: a class's pair of files (X.h and X.cpp,
# one unit) includes another unit of its folder whose files include it back, directly or round a
# longer circle. A circle ties the two together: neither can change, be tested or move alone. What
# both need belongs in a lower folder (a model rule, a list operation), or one side stops needing
# the other. Includes are read as layers.sh reads them: "name" against the including file's folder
# first, then the project root; <name> from the root.
# A circle fails unless tests/analysis/circles.known names its units (one of the circles found when
# this became a check, with its reason). A known circle that no longer exists, or that took in
# another unit, fails too, so the list stays true.
#
#   circles.sh SOURCE_DIR             the program's folders
#   circles.sh SOURCE_DIR SEEDED_DIR  the same, each file of SEEDED_DIR in place of its own
set -u
src=$1
seeded=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
known=$here/circles.known
cd "$src" || exit 1
[ -z "$seeded" ] || seeded=$(cd "$seeded" && pwd) || exit 1

dirs=""
for d in base settings graphics model devices voice ui screens lua viewers games voicerec app tools; do
    [ -d "$d" ] && dirs="$dirs $d"
done
[ -n "$dirs" ] || { echo "circles: no program folders in $src" >&2; exit 1; }

# shellcheck disable=SC2086
{ find $dirs -type f \( -name '*.cpp' -o -name '*.h' \); [ -z "$seeded" ] || (cd "$seeded" && find . -type f \( -name '*.cpp' -o -name '*.h' \) | sed 's|^\./||'); } |
    sort -u | KNOWN="$known" SEEDED="$seeded" perl -I"$here" -e '
use strict;
use warnings;
require "includes.pl";
sub exists_here {
    my $p = shift;
    return ($ENV{SEEDED} ne "" && -e "$ENV{SEEDED}/$p") || -e $p;
}
sub unit { my $p = shift; $p =~ s/\.(h|cpp)$//; return $p; }
sub folder { my $p = shift; return $p =~ m{^(.*)/} ? $1 : "."; }
# unit -> unit -> [including file, included file]
my %edge;
while (my $file = <STDIN>) {
    chomp $file;
    my $read = ($ENV{SEEDED} ne "" && -e "$ENV{SEEDED}/$file") ? "$ENV{SEEDED}/$file" : $file;
    open(my $fh, "<", $read) or die "circles: $read: $!\n";
    while (my $line = <$fh>) {
        my $inc = included($file, $line, \&exists_here);
        next if !defined $inc || $inc eq "" || $inc eq "#MACRO" || !exists_here($inc);
        my ($from, $to) = (unit($file), unit($inc));
        next if $from eq $to || folder($from) ne folder($to);
        $edge{$from}{$to} //= [$file, $inc];
    }
    close $fh;
}
# Strongly connected units (Tarjan), each circle as its sorted units.
my (%index, %low, %on, @stack, @circles);
my $next = 0;
sub visit {
    my $v = shift;
    $index{$v} = $low{$v} = $next++;
    push @stack, $v;
    $on{$v} = 1;
    for my $w (sort keys %{ $edge{$v} || {} }) {
        if (!exists $index{$w}) {
            visit($w);
            $low{$v} = $low{$w} if $low{$w} < $low{$v};
        } elsif ($on{$w}) {
            $low{$v} = $index{$w} if $index{$w} < $low{$v};
        }
    }
    return unless $low{$v} == $index{$v};
    my @c;
    while (1) {
        my $w = pop @stack;
        delete $on{$w};
        push @c, $w;
        last if $w eq $v;
    }
    push @circles, [sort @c] if @c > 1;
}
visit($_) for grep { !exists $index{$_} } sort keys %edge;
my %listed;
open(my $kh, "<", $ENV{KNOWN}) or die "circles: $ENV{KNOWN}: $!\n";
while (my $line = <$kh>) {
    next if $line =~ /^\s*(#|$)/;
    my ($units) = split /\s+--\s+/, $line;
    $listed{ join(" ", sort split(/\s+/, $units)) } = 0;
}
close $kh;
my $bad = 0;
for my $c (@circles) {
    my $key = join(" ", @$c);
    if (exists $listed{$key}) { $listed{$key}++; next; }
    my %in = map { $_ => 1 } @$c;
    my @ties;
    for my $u (@$c) {
        for my $w (sort keys %{ $edge{$u} }) {
            push @ties, "$edge{$u}{$w}[0] includes $edge{$u}{$w}[1]" if $in{$w};
        }
    }
    print STDERR "circles: " . join(", ", @ties) . ": an include circle inside " . folder($c->[0]) . "/\n";
    $bad++;
}
for my $key (sort keys %listed) {
    next if $listed{$key};
    print STDERR "circles: the known circle \"$key\" is no longer one: remove it, or list what it became\n";
    $bad++;
}
if ($bad) { print STDERR "circles: $bad problem(s)\n"; exit 1; }
print "circles: no include circle inside a folder but the " . scalar(keys %listed) . " known ones\n";
'
