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
  : command                           { $$ = NewList(OnStack($1)); }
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
  | tokenBEGIN expr_seq tokenEND      { $$ = AllocatePT1(tokenBEGIN, OnStack($2)); }
  | '(' expr ')'                      { $$ = $2; }
  | expr '+' expr                     { $$ = AllocatePT2('+', OnStack($1), OnStack($3)); }
  | expr '-' expr                     { $$ = AllocatePT2('-', OnStack($1), OnStack($3)); }
  | expr '*' expr                     { $$ = AllocatePT2('*', OnStack($1), OnStack($3)); }
  | expr '/' expr                     { $$ = AllocatePT2('/', OnStack($1), OnStack($3)); }
  | expr tokenDIV expr                { $$ = AllocatePT2(tokenDIV, OnStack($1), OnStack($3)); }
  | expr '&' expr                     { $$ = AllocatePT2('&', OnStack($1), OnStack($3)); }
  | expr tokenAMPERAMPER expr         { $$ = AllocatePT2(tokenAMPERAMPER, OnStack($1), OnStack($3)); }
  | expr tokenMOD expr                { $$ = AllocatePT2(tokenMOD, OnStack($1), OnStack($3)); }
  | '-' expr %prec tokenUMINUS        { $$ = AllocatePT1(tokenUMINUS, OnStack($2)); }
  | expr tokenLSHIFT expr             { $$ = AllocatePT2(tokenLSHIFT, OnStack($1), OnStack($3)); }
  | expr tokenRSHIFT expr             { $$ = AllocatePT2(tokenRSHIFT, OnStack($1), OnStack($3)); }
  | expr '<' expr                     { $$ = AllocatePT2('<', OnStack($1), OnStack($3)); }
  | expr '>' expr                     { $$ = AllocatePT2('>', OnStack($1), OnStack($3)); }
  | expr tokenLEQ expr                { $$ = AllocatePT2(tokenLEQ, OnStack($1), OnStack($3)); }
  | expr tokenGEQ expr                { $$ = AllocatePT2(tokenGEQ, OnStack($1), OnStack($3)); }
  | expr tokenEQL expr                { $$ = AllocatePT2(tokenEQL, OnStack($1), OnStack($3)); }
  | expr tokenNEQ expr                { $$ = AllocatePT2(tokenNEQ, OnStack($1), OnStack($3)); }
  | expr tokenAND expr                { $$ = AllocatePT2(tokenAND, OnStack($1), OnStack($3)); }
  | expr tokenOR expr                 { $$ = AllocatePT2(tokenOR, OnStack($1), OnStack($3)); }
  | tokenNOT expr                     { $$ = AllocatePT1(tokenNOT, OnStack($2)); }
  | lvalue tokenEXISTS                { $$ = AllocatePT1(tokenEXISTS, OnStack($1)); }
  | send_exists_expr tokenEXISTS      { $$ = AllocatePT1(tokenEXISTS, OnStack($1)); }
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
  : tokenCONST                        { $$ = AllocatePT1(tokenCONST, OnStack($1)); }
  | tokenINTEGER                      { $$ = AllocatePT1(tokenCONST, OnStack($1)); }
  | tokenREAL                         { $$ = AllocatePT1(tokenCONST, OnStack($1)); }
  | '\'' sexpr                        { $$ = AllocatePT1(tokenCONST, OnStack($2)); }
  | tokenREFCONST                     { $$ = AllocatePT1(tokenCONST, OnStack($1)); }
  ;

lvalue
  : tokenSYMBOL                       { $$ = AllocatePT1(tokenSYMBOL, OnStack($1)); }
  | expr '.' '(' expr ')'             { $$ = AllocatePT2('.', OnStack($1), OnStack($4)); }
  | expr '.' tokenSYMBOL              { $$ = SymbolPath($1, $3); }
  | expr '[' expr ']'                 { $$ = AllocatePT2('[', OnStack($1), OnStack($3)); }
  ;

assignment
  : lvalue tokenASSIGN expr           { $$ = AllocatePT2(tokenASSIGN, OnStack($1), OnStack($3)); }
  ;

local_decl
  : tokenLOCAL local_plus %prec tokenOPTIONALEXPR
                                      {
                                        RefVar names(Element($2, 0));
                                        RefVar type(Element($2, 1));
                                        $$ = AllocatePT2(tokenLOCAL, names, type);
                                      }
  ;

constant_decl
  : tokenCONSTANT constant_init_plus %prec tokenOPTIONALEXPR
                                      { $$ = AllocatePT1(tokenCONSTANT, OnStack($2)); }
  ;

global_decl
  : tokenGLOBAL tokenSYMBOL           { $$ = AllocatePT2(tokenGLOBAL, OnStack($2), RefVar(NilConstant())); }
  | tokenGLOBAL tokenSYMBOL tokenASSIGN expr
                                      { $$ = AllocatePT2(tokenGLOBAL, OnStack($2), OnStack($4)); }
  | tokenGLOBAL tokenSYMBOL '(' formal_args ')' expr %prec tokenKEEPGOING
                                      { $$ = GlobalFunction($2, $4, $6); }
  | tokenFUNC tokenSYMBOL '(' formal_args ')' expr %prec tokenKEEPGOING
                                      { $$ = GlobalFunction($2, $4, $6); }
  ;

break_expr
  : tokenBREAK expr                   { $$ = AllocatePT1(tokenBREAK, OnStack($2)); }
  | tokenBREAK %prec tokenOPTIONALEXPR
                                      { $$ = AllocatePT1(tokenBREAK, RefVar(NilConstant())); }
  ;

return_expr
  : tokenRETURN expr                  { $$ = AllocatePT1(tokenRETURN, OnStack($2)); }
  | tokenRETURN %prec tokenOPTIONALEXPR
                                      { $$ = AllocatePT1(tokenRETURN, RefVar(NilConstant())); }
  ;

funcall_expr
  : tokenSYMBOL '(' expr_star ')'     { $$ = AllocatePT2(tokenCALL, OnStack($1), OnStack($3)); }
  | tokenCALL expr tokenWITH '(' expr_star ')'
                                      { $$ = AllocatePT2(tokenINVOKE, OnStack($2), OnStack($5)); }
  ;

send_exists_expr
  : expr ':' tokenSYMBOL              { $$ = AllocatePT2(':', OnStack($3), OnStack($1)); }
  | ':' tokenSYMBOL                   { $$ = AllocatePT2(':', OnStack($2), RefVar(SelfNode())); }
  ;

send_expr
  : expr ':' tokenSYMBOL '(' expr_star ')'
                                      { $$ = AllocatePT3(':', OnStack($3), OnStack($1), OnStack($5)); }
  | tokenINHERITED ':' tokenSYMBOL '(' expr_star ')'
                                      { $$ = AllocatePT3(':', OnStack($3), gNoRef, OnStack($5)); }
  | ':' tokenSYMBOL '(' expr_star ')' { $$ = AllocatePT3(':', OnStack($2), RefVar(SelfNode()), OnStack($4)); }
  | expr tokenSENDIFDEFINED tokenSYMBOL '(' expr_star ')'
                                      {
                                        $$ = AllocatePT3(tokenSENDIFDEFINED, OnStack($3), OnStack($1),
                                                         OnStack($5));
                                      }
  | tokenINHERITED tokenSENDIFDEFINED tokenSYMBOL '(' expr_star ')'
                                      {
                                        $$ = AllocatePT3(tokenSENDIFDEFINED, OnStack($3), gNoRef,
                                                         OnStack($5));
                                      }
  | tokenSENDIFDEFINED tokenSYMBOL '(' expr_star ')'
                                      {
                                        RefVar self(SelfNode());
                                        $$ = AllocatePT3(tokenSENDIFDEFINED, OnStack($2), self, OnStack($4));
                                      }
  ;

if_expr
  : tokenIF expr tokenTHEN expr tokenELSE expr
                                      { $$ = AllocatePT3(tokenIF, OnStack($2), OnStack($4), OnStack($6)); }
  | tokenIF expr tokenTHEN expr       { $$ = AllocatePT3(tokenIF, OnStack($2), OnStack($4), gNoRef); }
  ;

loop_expr
  : infinite_loop
  | for_loop
  | with_loop
  | while_loop
  | repeat_loop
  ;

infinite_loop
  : tokenLOOP expr                    { $$ = AllocatePT1(tokenLOOP, OnStack($2)); }
  ;

for_loop
  : tokenFOR tokenSYMBOL tokenASSIGN expr tokenTO expr tokenDO expr
                                      {
                                        RefVar step(IntegerConstant(1));
                                        $$ = AllocatePT5(tokenFOR, OnStack($2), OnStack($4), OnStack($6),
                                                         step, OnStack($8));
                                      }
  | tokenFOR tokenSYMBOL tokenASSIGN expr tokenTO expr tokenBY expr tokenDO expr
                                      {
                                        $$ = AllocatePT5(tokenFOR, OnStack($2), OnStack($4), OnStack($6),
                                                         OnStack($8), OnStack($10));
                                      }
  ;

with_loop
  : tokenFOREACH tokenSYMBOL optional_deeply tokenIN expr withverb expr %prec tokenKEEPGOING
                                      {
                                        RefVar variables(NewList(OnStack($2)));
                                        $$ = AllocatePT5(tokenFOREACH, OnStack($6), OnStack($5),
                                                         OnStack($7), variables, OnStack($3));
                                      }
  | tokenFOREACH tokenSYMBOL ',' tokenSYMBOL optional_deeply tokenIN expr withverb expr %prec tokenKEEPGOING
                                      {
                                        RefVar variables(NewList(OnStack($2), OnStack($4)));
                                        $$ = AllocatePT5(tokenFOREACH, OnStack($8), OnStack($7),
                                                         OnStack($9), variables, OnStack($5));
                                      }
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
  : tokenWHILE expr tokenDO expr      { $$ = AllocatePT2(tokenWHILE, OnStack($2), OnStack($4)); }
  ;

repeat_loop
  : tokenREPEAT expr_seq tokenUNTIL expr
                                      { $$ = AllocatePT2(tokenREPEAT, OnStack($2), OnStack($4)); }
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
  : handle_expr                       { $$ = NewList(OnStack($1)); }
  | handle_plus handle_expr           { Append($1, $2); $$ = $1; }
  ;

handle_expr
  : tokenONEXCEPTION tokenSYMBOL tokenDO expr
                                      { $$ = AllocatePT2(tokenONEXCEPTION, OnStack($2), OnStack($4)); }
  ;

constructor
  : '[' expr_star ']'                 { $$ = AllocatePT1(tokenBUILDARRAY, OnStack($2)); }
  | '[' tokenSYMBOL ':' expr_star ']'
                                      {
                                        SetArrayClass($4, $2);
                                        $$ = AllocatePT1(tokenBUILDARRAY, OnStack($4));
                                      }
  | '{' frame_slot_star '}'           { $$ = AllocatePT1(tokenBUILDFRAME, OnStack($2)); }
  ;

expr_star
  : %empty                            { $$ = NewList(); }
  | expr_plus
  ;

expr_plus
  : expr                              { $$ = NewList(OnStack($1)); }
  | expr_plus ',' expr                { Append($1, $3); $$ = $1; }
  ;

expr_seq
  : %empty                            { $$ = NewList(); }
  | expr                              { $$ = NewList(OnStack($1)); }
  | expr_seq ';' expr                 { Append($1, $3); $$ = $1; }
  ;

formal_args
  : %empty                            { $$ = NewList(RefVar(NewList()), RefVar(NewList())); }
  | arg_plus
  ;

arg_plus
  : tokenSYMBOL                       { $$ = NewList(RefVar(NewList(OnStack($1))), RefVar(NewList(gNoRef))); }
  | tokenSYMBOL tokenSYMBOL
                                      {
                                        RefVar names(NewList(OnStack($2)));
                                        RefVar types(NewList(OnStack($1)));
                                        $$ = NewList(names, types);
                                      }
  | arg_plus ',' tokenSYMBOL          { AddArgument(compiler, $1, $3, gNoRef); $$ = $1; }
  | arg_plus ',' tokenSYMBOL tokenSYMBOL
                                      { AddArgument(compiler, $1, $4, $3); $$ = $1; }
  ;

local_plus
  : tokenSYMBOL local_clause          { $$ = FirstLocal($1, $2); }
  | tokenSYMBOL tokenASSIGN expr      { $$ = NewList(RefVar(NewList(OnStack($1), OnStack($3))), gNoRef); }
  | local_plus ',' tokenSYMBOL        { AddLocal(compiler, $1, $3, gNoRef); $$ = $1; }
  | local_plus ',' tokenSYMBOL tokenASSIGN expr
                                      { AddLocal(compiler, $1, $3, $5); $$ = $1; }
  ;

local_clause
  : %empty %prec tokenOPTIONALEXPR    { $$ = NILREF; }
  | tokenSYMBOL                       { $$ = NewList(OnStack($1), gNoRef); }
  | tokenSYMBOL tokenASSIGN expr      { $$ = NewList(OnStack($1), OnStack($3)); }
  ;

constant_init_plus
  : tokenSYMBOL tokenASSIGN expr      { $$ = NewList(OnStack($1), OnStack($3)); }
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
  : sexpr                             { $$ = NewList(OnStack($1)); }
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
