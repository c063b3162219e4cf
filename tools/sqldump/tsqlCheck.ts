// Checks a T-SQL statement text: the T-SQL grammar of antlr4ts-sql, then a few rules of our own
// on the text (JSON clause at the end, SET NOCOUNT ON before declarations, no PostgreSQL forms,
// every text literal N-prefixed).
import { ANTLRInputStream, BailErrorStrategy, CommonTokenStream, DefaultErrorStrategy, type ANTLRErrorListener } from 'antlr4ts';
import { PredictionMode } from 'antlr4ts/atn/PredictionMode';
import { CaseChangingStream } from 'antlr4ts-sql/dist/src/models/CaseChangingStream';
import { TSqlLexer } from 'antlr4ts-sql/dist/src/grammar-output/tsql/TSqlLexer';
import { TSqlParser } from 'antlr4ts-sql/dist/src/grammar-output/tsql/TSqlParser';

export interface ScannedText {
  /** The text with every literal replaced by `''` and every bracketed name by `[x]`. */
  code: string;
  /** The text for the grammar: bracketed names with "]]" written as "_" (the grammar lacks the escape). */
  forGrammar: string;
  literals: { text: string; prefixed: boolean }[];
}

export function scan(sql: string): ScannedText {
  let code = '';
  let forGrammar = '';
  const literals: ScannedText['literals'] = [];
  let i = 0;
  while (i < sql.length) {
    const ch = sql[i];
    if (ch === "'") {
      const prefixed = i > 0 && /[Nn]/.test(sql[i - 1]) && !/[A-Za-z0-9_]/.test(sql[i - 2] ?? ' ');
      let j = i + 1;
      let text = '';
      for (;;) {
        if (j >= sql.length) throw new Error('unterminated text literal');
        if (sql[j] === "'") {
          if (sql[j + 1] === "'") { text += "'"; j += 2; continue; }
          break;
        }
        text += sql[j++];
      }
      literals.push({ text, prefixed });
      code += "''";
      forGrammar += sql.slice(i, j + 1);
      i = j + 1;
    } else if (ch === '[') {
      let j = i + 1;
      let name = '';
      for (;;) {
        if (j >= sql.length) throw new Error('unterminated bracketed name');
        if (sql[j] === ']') {
          if (sql[j + 1] === ']') { name += '_'; j += 2; continue; }
          break;
        }
        name += sql[j++];
      }
      code += '[x]';
      forGrammar += `[${name}]`;
      i = j + 1;
    } else {
      code += ch;
      forGrammar += ch;
      i += 1;
    }
  }
  return { code, forGrammar, literals };
}

/** Syntax errors of the T-SQL grammar, empty when the text parses. */
export function grammarErrors(sql: string): string[] {
  const parse = (fast: boolean): string[] => {
    const errors: string[] = [];
    const listener: ANTLRErrorListener<unknown> = {
      syntaxError: (_r, _o, line, column, message) => {
        errors.push(`${line}:${column} ${message.length > 160 ? `${message.slice(0, 160)}...` : message}`);
      },
    };
    const lexer = new TSqlLexer(new CaseChangingStream(new ANTLRInputStream(sql), true));
    lexer.removeErrorListeners();
    lexer.addErrorListener(listener);
    const parser = new TSqlParser(new CommonTokenStream(lexer));
    parser.removeErrorListeners();
    if (fast) {
      // SLL prediction first: much faster, and exact whenever it succeeds.
      parser.interpreter.setPredictionMode(PredictionMode.SLL);
      parser.errorHandler = new BailErrorStrategy();
    } else {
      parser.addErrorListener(listener);
      parser.errorHandler = new DefaultErrorStrategy();
    }
    parser.tsql_file();
    return errors;
  };
  try {
    const errors = parse(true);
    if (errors.length === 0) return [];
  } catch {
    // fall back to full LL parsing for an exact verdict and messages
  }
  return parse(false);
}

/** Violations of our own rules on a statement text. */
export function ruleViolations(sql: string): string[] {
  const problems: string[] = [];
  const { code, literals } = scan(sql);
  const text = code.trim();
  if (!/\bFOR JSON PATH(, INCLUDE_NULL_VALUES)?(, WITHOUT_ARRAY_WRAPPER)?$/.test(text)) {
    problems.push('does not end in FOR JSON PATH with its options in order');
  }
  if ((text.match(/\bFOR\s+JSON\b/gi) ?? []).length !== 1) problems.push('not exactly one FOR JSON clause');
  if (/\bDECLARE\b/i.test(text) && !text.startsWith('SET NOCOUNT ON;')) {
    problems.push('declares variables without starting with SET NOCOUNT ON');
  }
  if (/\bLIMIT\b/i.test(text)) problems.push('uses LIMIT');
  if (text.includes('||')) problems.push('uses ||');
  if (/\bNULLS\s+(FIRST|LAST)\b/i.test(text)) problems.push('uses NULLS FIRST/LAST');
  if (text.includes('"')) problems.push('uses a double-quoted name');
  if (/::/.test(text)) problems.push('uses a :: cast');
  for (const literal of literals) {
    if (!literal.prefixed) problems.push(`text literal without N prefix: '${literal.text}'`);
  }
  return problems;
}

/** Every problem of a T-SQL statement: grammar errors, then rule violations. */
export function checkTsql(sql: string): string[] {
  return [...grammarErrors(scan(sql).forGrammar), ...ruleViolations(sql)];
}
