/* The VeltorScript grammar: the productions, their precedences and the parse tree each one builds.
   GNU Bison turns it into the tables of an LALR(1) automaton (through the compiler's own skeleton,
   ParserSkeleton.m4); the driver in Parser.cpp runs them over the script-array value stack. An
   action may allocate, so it reads its operands from the value stack ($n) at the moment it passes
   them on and never keeps a bare Ref across an allocation. */

%define lr.type lalr
/* A state takes its default reduction without a look-ahead token only when that reduction is all
   it can do; every other state lists its reductions in full, so a syntax error is found in the state
   where the bad token arrives and the expected tokens of that state are complete. */
%define lr.default-reduction consistent
%expect 0

%code top {
#include "compiler/ParseActions.h"
}

/* Token numbers are fixed: the lexer returns them and parse-tree nodes are tagged with them. They
   must agree with compiler/Tokens.h (the generated file checks each). */
%token tokenOPTIONALEXPR 257 tokenCONST 258 tokenSYMBOL 259 tokenINTEGER 260 tokenREAL 261
%token tokenREFCONST 262 tokenBEGIN 263 tokenEND 264 tokenFUNC 265 tokenNATIVE 266 tokenGLOBAL 267
%token tokenGFUNCTION 268 tokenCONSTANT 269 tokenIF 270 tokenTHEN 271 tokenELSE 272 tokenTRY 273
%token tokenONEXCEPTION 274 tokenBUILDARRAY 275 tokenBUILDFRAME 276 tokenLOCAL 277 tokenLOOP 278
%token tokenFOR 279 tokenTO 280 tokenBY 281 tokenWHILE 282 tokenREPEAT 283 tokenUNTIL 284 tokenDO 285
%token tokenCALL 286 tokenWITH 287 tokenINVOKE 288 tokenFOREACH 289 tokenIN 290 tokenDEEPLY 291
%token tokenSELF 292 tokenINHERITED 293 tokenRETURN 294 tokenBREAK 295 tokenKEEPGOING 296
%token tokenASSIGN 297 tokenAND 298 tokenOR 299 tokenNOT 300 tokenLEQ 301 tokenGEQ 302 tokenEQL 303
%token tokenNEQ 304 tokenEXISTS 305 tokenAMPERAMPER 306 tokenDIV 307 tokenMOD 308 tokenLSHIFT 309
%token tokenRSHIFT 310 tokenUMINUS 311 tokenSENDIFDEFINED 312

/* Precedence, loosest first.
   - tokenOPTIONALEXPR marks the constructs that stop short where more could follow: break and
     return without a value, a local name without a type, a try's list of handlers, a local or
     constant list, a quoted path. The token after them always continues the longer construct.
   - tokenKEEPGOING marks the constructs whose last operand is an expression that extends as far as
     possible (assignment, the loops, if, func, onexception, return, break, the initialisers).
   - then the operators, tightest last: . [ : :? bind tightest, left to right. "exists" needs no
     precedence: it follows only a variable, path, element access or send-exists form. */
%precedence tokenOPTIONALEXPR
%precedence tokenSYMBOL ',' tokenONEXCEPTION
%precedence tokenKEEPGOING tokenASSIGN tokenDO tokenLOOP tokenUNTIL tokenRETURN tokenBREAK tokenTHEN
%precedence tokenELSE
%left tokenAND tokenOR
%precedence tokenNOT
%left '<' '>' tokenLEQ tokenGEQ tokenEQL tokenNEQ
%left '&' tokenAMPERAMPER
%left '+' '-'
%left '*' '/' tokenDIV tokenMOD
%left tokenLSHIFT tokenRSHIFT
%precedence tokenUMINUS
%precedence '.' '[' ':' tokenSENDIFDEFINED

%%

input
  : %empty                            { $$ = NewList(); }
  | command_plus
  ;

command_plus
  : command                           { $$ = NewList($1); }
  | command_plus ';'
      {
        /* A file is compiled and run one top-level statement at a time: the parser returns here
           with the statements so far (in yyval, which a mid-rule action leaves on the stack as its
           own value); the token after the ";" waits in the compiler's look-ahead. */
        yyval = $1;
        if (compiler->ReadsFile()) return kParserReturnNow;
      }
    command                           { Append($1, $4); $$ = $1; }
  ;

command
  : expr
  | global_decl
  ;

expr
  : constant
  | lvalue
  | assignment
  | tokenSELF                         { $$ = AllocatePT1(tokenSELF, gNoRef); }
  | tokenBEGIN expr_seq tokenEND      { $$ = AllocatePT1(tokenBEGIN, $2); }
  | '(' expr ')'                      { $$ = $2; }
  | expr '+' expr                     { $$ = AllocatePT2('+', $1, $3); }
  | expr '-' expr                     { $$ = AllocatePT2('-', $1, $3); }
  | expr '*' expr                     { $$ = AllocatePT2('*', $1, $3); }
  | expr '/' expr                     { $$ = AllocatePT2('/', $1, $3); }
  | expr tokenDIV expr                { $$ = AllocatePT2(tokenDIV, $1, $3); }
  | expr '&' expr                     { $$ = AllocatePT2('&', $1, $3); }
  | expr tokenAMPERAMPER expr         { $$ = AllocatePT2(tokenAMPERAMPER, $1, $3); }
  | expr tokenMOD expr                { $$ = AllocatePT2(tokenMOD, $1, $3); }
  | '-' expr %prec tokenUMINUS        { $$ = AllocatePT1(tokenUMINUS, $2); }
  | expr tokenLSHIFT expr             { $$ = AllocatePT2(tokenLSHIFT, $1, $3); }
  | expr tokenRSHIFT expr             { $$ = AllocatePT2(tokenRSHIFT, $1, $3); }
  | expr '<' expr                     { $$ = AllocatePT2('<', $1, $3); }
  | expr '>' expr                     { $$ = AllocatePT2('>', $1, $3); }
  | expr tokenLEQ expr                { $$ = AllocatePT2(tokenLEQ, $1, $3); }
  | expr tokenGEQ expr                { $$ = AllocatePT2(tokenGEQ, $1, $3); }
  | expr tokenEQL expr                { $$ = AllocatePT2(tokenEQL, $1, $3); }
  | expr tokenNEQ expr                { $$ = AllocatePT2(tokenNEQ, $1, $3); }
  | expr tokenAND expr                { $$ = AllocatePT2(tokenAND, $1, $3); }
  | expr tokenOR expr                 { $$ = AllocatePT2(tokenOR, $1, $3); }
  | tokenNOT expr                     { $$ = AllocatePT1(tokenNOT, $2); }
  | lvalue tokenEXISTS                { $$ = AllocatePT1(tokenEXISTS, $1); }
  | send_exists_expr tokenEXISTS      { $$ = AllocatePT1(tokenEXISTS, $1); }
  | funcall_expr
  | send_expr
  | if_expr
  | loop_expr
  | lambda_expr
  | try_expr
  | constructor
  | local_decl
  | constant_decl
  | break_expr
  | return_expr
  ;

constant
  : tokenCONST                        { $$ = AllocatePT1(tokenCONST, $1); }
  | tokenINTEGER                      { $$ = AllocatePT1(tokenCONST, $1); }
  | tokenREAL                         { $$ = AllocatePT1(tokenCONST, $1); }
  | '\'' sexpr                        { $$ = AllocatePT1(tokenCONST, $2); }
  | tokenREFCONST                     { $$ = AllocatePT1(tokenCONST, $1); }
  ;

lvalue
  : tokenSYMBOL                       { $$ = AllocatePT1(tokenSYMBOL, $1); }
  | expr '.' '(' expr ')'             { $$ = AllocatePT2('.', $1, $4); }
  | expr '.' tokenSYMBOL              { $$ = SymbolPath($1, $3); }
  | expr '[' expr ']'                 { $$ = AllocatePT2('[', $1, $3); }
  ;

assignment
  : lvalue tokenASSIGN expr           { $$ = AllocatePT2(tokenASSIGN, $1, $3); }
  ;

local_decl
  : tokenLOCAL local_plus %prec tokenOPTIONALEXPR
                                      { $$ = AllocatePT2(tokenLOCAL, Element($2, 0), Element($2, 1)); }
  ;

constant_decl
  : tokenCONSTANT constant_init_plus %prec tokenOPTIONALEXPR
                                      { $$ = AllocatePT1(tokenCONSTANT, $2); }
  ;

global_decl
  : tokenGLOBAL tokenSYMBOL           { $$ = AllocatePT2(tokenGLOBAL, $2, NilConstant()); }
  | tokenGLOBAL tokenSYMBOL tokenASSIGN expr
                                      { $$ = AllocatePT2(tokenGLOBAL, $2, $4); }
  | tokenGLOBAL tokenSYMBOL '(' formal_args ')' expr %prec tokenKEEPGOING
                                      { $$ = GlobalFunction($2, $4, $6); }
  | tokenFUNC tokenSYMBOL '(' formal_args ')' expr %prec tokenKEEPGOING
                                      { $$ = GlobalFunction($2, $4, $6); }
  ;

break_expr
  : tokenBREAK expr                   { $$ = AllocatePT1(tokenBREAK, $2); }
  | tokenBREAK %prec tokenOPTIONALEXPR
                                      { $$ = AllocatePT1(tokenBREAK, NilConstant()); }
  ;

return_expr
  : tokenRETURN expr                  { $$ = AllocatePT1(tokenRETURN, $2); }
  | tokenRETURN %prec tokenOPTIONALEXPR
                                      { $$ = AllocatePT1(tokenRETURN, NilConstant()); }
  ;

funcall_expr
  : tokenSYMBOL '(' expr_star ')'     { $$ = AllocatePT2(tokenCALL, $1, $3); }
  | tokenCALL expr tokenWITH '(' expr_star ')'
                                      { $$ = AllocatePT2(tokenINVOKE, $2, $5); }
  ;

send_exists_expr
  : expr ':' tokenSYMBOL              { $$ = AllocatePT2(':', $3, $1); }
  | ':' tokenSYMBOL                   { $$ = AllocatePT2(':', $2, SelfNode()); }
  ;

send_expr
  : expr ':' tokenSYMBOL '(' expr_star ')'
                                      { $$ = AllocatePT3(':', $3, $1, $5); }
  | tokenINHERITED ':' tokenSYMBOL '(' expr_star ')'
                                      { $$ = AllocatePT3(':', $3, gNoRef, $5); }
  | ':' tokenSYMBOL '(' expr_star ')' { $$ = AllocatePT3(':', $2, SelfNode(), $4); }
  | expr tokenSENDIFDEFINED tokenSYMBOL '(' expr_star ')'
                                      { $$ = AllocatePT3(tokenSENDIFDEFINED, $3, $1, $5); }
  | tokenINHERITED tokenSENDIFDEFINED tokenSYMBOL '(' expr_star ')'
                                      { $$ = AllocatePT3(tokenSENDIFDEFINED, $3, gNoRef, $5); }
  | tokenSENDIFDEFINED tokenSYMBOL '(' expr_star ')'
                                      { $$ = AllocatePT3(tokenSENDIFDEFINED, $2, SelfNode(), $4); }
  ;

if_expr
  : tokenIF expr tokenTHEN expr tokenELSE expr
                                      { $$ = AllocatePT3(tokenIF, $2, $4, $6); }
  | tokenIF expr tokenTHEN expr       { $$ = AllocatePT3(tokenIF, $2, $4, gNoRef); }
  ;

loop_expr
  : infinite_loop
  | for_loop
  | with_loop
  | while_loop
  | repeat_loop
  ;

infinite_loop
  : tokenLOOP expr                    { $$ = AllocatePT1(tokenLOOP, $2); }
  ;

for_loop
  : tokenFOR tokenSYMBOL tokenASSIGN expr tokenTO expr tokenDO expr
                                      { $$ = AllocatePT5(tokenFOR, $2, $4, $6, IntegerConstant(1), $8); }
  | tokenFOR tokenSYMBOL tokenASSIGN expr tokenTO expr tokenBY expr tokenDO expr
                                      { $$ = AllocatePT5(tokenFOR, $2, $4, $6, $8, $10); }
  ;

with_loop
  : tokenFOREACH tokenSYMBOL optional_deeply tokenIN expr withverb expr %prec tokenKEEPGOING
                                      { $$ = AllocatePT5(tokenFOREACH, $6, $5, $7, NewList($2), $3); }
  | tokenFOREACH tokenSYMBOL ',' tokenSYMBOL optional_deeply tokenIN expr withverb expr %prec tokenKEEPGOING
                                      { $$ = AllocatePT5(tokenFOREACH, $8, $7, $9, NewList($2, $4), $5); }
  ;

optional_deeply
  : %empty                            { $$ = NILREF; }
  | tokenDEEPLY                       { $$ = TRUEREF; }
  ;

withverb
  : tokenDO                           { $$ = MapVerb(); }
  | tokenSYMBOL                       { $$ = CollectVerb(compiler, $1); }
  ;

while_loop
  : tokenWHILE expr tokenDO expr      { $$ = AllocatePT2(tokenWHILE, $2, $4); }
  ;

repeat_loop
  : tokenREPEAT expr_seq tokenUNTIL expr
                                      { $$ = AllocatePT2(tokenREPEAT, $2, $4); }
  ;

lambda_expr
  : tokenFUNC '(' formal_args ')' expr %prec tokenKEEPGOING
                                      { $$ = Lambda($3, $5, gNoRef); }
  | tokenFUNC tokenNATIVE '(' formal_args ')' expr %prec tokenKEEPGOING
                                      { $$ = Lambda($4, $6, TRUEREF); }
  | tokenFUNC '+' '(' formal_args ')' expr %prec tokenKEEPGOING
                                      { $$ = Lambda($4, $6, TRUEREF); }
  ;

try_expr
  : tokenTRY expr_seq handle_plus %prec tokenOPTIONALEXPR
                                      { $$ = TryNode($2, $3); }
  ;

handle_plus
  : handle_expr                       { $$ = NewList($1); }
  | handle_plus handle_expr           { Append($1, $2); $$ = $1; }
  ;

handle_expr
  : tokenONEXCEPTION tokenSYMBOL tokenDO expr
                                      { $$ = AllocatePT2(tokenONEXCEPTION, $2, $4); }
  ;

constructor
  : '[' expr_star ']'                 { $$ = AllocatePT1(tokenBUILDARRAY, $2); }
  | '[' tokenSYMBOL ':' expr_star ']' { SetArrayClass($4, $2); $$ = AllocatePT1(tokenBUILDARRAY, $4); }
  | '{' frame_slot_star '}'           { $$ = AllocatePT1(tokenBUILDFRAME, $2); }
  ;

expr_star
  : %empty                            { $$ = NewList(); }
  | expr_plus
  ;

expr_plus
  : expr                              { $$ = NewList($1); }
  | expr_plus ',' expr                { Append($1, $3); $$ = $1; }
  ;

expr_seq
  : %empty                            { $$ = NewList(); }
  | expr                              { $$ = NewList($1); }
  | expr_seq ';' expr                 { Append($1, $3); $$ = $1; }
  ;

formal_args
  : %empty                            { $$ = NewList(NewList(), NewList()); }
  | arg_plus
  ;

arg_plus
  : tokenSYMBOL                       { $$ = NewList(NewList($1), NewList(gNoRef)); }
  | tokenSYMBOL tokenSYMBOL           { $$ = NewList(NewList($2), NewList($1)); }
  | arg_plus ',' tokenSYMBOL          { AddArgument(compiler, $1, $3, gNoRef); $$ = $1; }
  | arg_plus ',' tokenSYMBOL tokenSYMBOL
                                      { AddArgument(compiler, $1, $4, $3); $$ = $1; }
  ;

local_plus
  : tokenSYMBOL local_clause          { $$ = FirstLocal($1, $2); }
  | tokenSYMBOL tokenASSIGN expr      { $$ = NewList(NewList($1, $3), gNoRef); }
  | local_plus ',' tokenSYMBOL        { AddLocal(compiler, $1, $3, gNoRef); $$ = $1; }
  | local_plus ',' tokenSYMBOL tokenASSIGN expr
                                      { AddLocal(compiler, $1, $3, $5); $$ = $1; }
  ;

local_clause
  : %empty %prec tokenOPTIONALEXPR    { $$ = NILREF; }
  | tokenSYMBOL                       { $$ = NewList($1, gNoRef); }
  | tokenSYMBOL tokenASSIGN expr      { $$ = NewList($1, $3); }
  ;

constant_init_plus
  : tokenSYMBOL tokenASSIGN expr      { $$ = NewList($1, $3); }
  | constant_init_plus ',' tokenSYMBOL tokenASSIGN constant
                                      { Append($1, $3); Append($1, $5); $$ = $1; }
  ;

frame_slot_star
  : %empty                            { $$ = AllocateFrame(); }
  | frame_slot_plus
  ;

frame_slot_plus
  : tokenSYMBOL ':' expr              { $$ = NewFrame($1, $3); }
  | frame_slot_plus ',' tokenSYMBOL ':' expr
                                      { AddFrameSlot(compiler, $1, $3, $5); $$ = $1; }
  ;

sexpr
  : tokenCONST
  | tokenINTEGER
  | '-' tokenINTEGER                  { $$ = NegateLiteral($2); }
  | tokenREAL
  | '-' tokenREAL                     { $$ = NegateLiteral($2); }
  | tokenREFCONST
  | path_expr %prec tokenOPTIONALEXPR
  | '[' sexpr_star ']'                { $$ = $2; }
  | '[' tokenSYMBOL ':' sexpr_star ']'
                                      { SetArrayClass($4, $2); $$ = $4; }
  | '{' sexpr_frame_slot_star '}'     { $$ = $2; }
  ;

path_expr
  : tokenSYMBOL
  | path_expr '.' tokenSYMBOL         { $$ = ExtendPath($1, $3); }
  ;

sexpr_star
  : %empty                            { $$ = NewList(); }
  | sexpr_plus
  ;

sexpr_plus
  : sexpr                             { $$ = NewList($1); }
  | sexpr_plus ',' sexpr              { Append($1, $3); $$ = $1; }
  ;

sexpr_frame_slot_star
  : %empty                            { $$ = AllocateFrame(); }
  | sexpr_frame_slot_plus
  ;

sexpr_frame_slot_plus
  : tokenSYMBOL ':' sexpr             { $$ = NewFrame($1, $3); }
  | sexpr_frame_slot_plus ',' tokenSYMBOL ':' sexpr
                                      { AddFrameSlot(compiler, $1, $3, $5); $$ = $1; }
  ;

%%
