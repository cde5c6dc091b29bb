#!/usr/bin/perl
# Japanese text for troff, which knows only spaces as places to break a line
# and turns every line end of its input into a space: a line end between two
# Japanese characters is taken out (it is only where the source was wrapped),
# and a zero-width break point (\:) goes between two Japanese characters,
# but never before the marks a Japanese line may not begin with.
use strict;
use utf8;
use warnings;
use open qw(:std :encoding(UTF-8));

my $japanese = qr/[\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}ー々、。・：（）「」]/;
my $font = qr/(?:\\f[BIRP])?/;
local $/;
my $page = <STDIN>;
$page =~ s/($japanese$font)\n($font$japanese)/$1$2/g;
# Nor is a space wanted after a full-width mark, before whatever follows.
$page =~ s/([、。：（「]$font)\n(?=[^.'\n])/$1/g;
# Not in requests (lines beginning with a dot): a heading is not broken.
$page =~ s{^([^.].*)$}{
    my $line = $1;
    $line =~ s/(?<=[、。])(?=[^\s、。）」\\])/\\:/g;
    $line =~ s/(?<=[\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}ー々、。・：）」])(?=[\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}々「（])/\\:/g;
    $line
}gme;
print $page;
